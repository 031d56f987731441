#include "settings/keystore_password.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "platform/files.h"
#include "platform/line_input.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

constexpr const char* kPasswordFileVariable = "TARNWICK_PASSWORD_FILE";

struct Password {
  std::string text;
  bool typed = false;
  bool confirmed = false;
};

std::optional<Password>& kept() {
  static std::optional<Password> password;
  return password;
}

// The first line without the white space at its end: an editor or `echo` may leave spaces
// there, and cast, which reads the same files, trims them too, so a file opens in both or in
// neither. White space in front is kept, as cast keeps it.
std::string password_line(const std::string& text) {
  return text::trim_unicode_end(text.substr(0, text.find_first_of("\r\n")));
}

std::string typed_answer(std::string_view prompt) {
  write_plain(prompt);
  std::string answer = with_program_text(platform::read_line_without_echo);
  // The operator's Enter was not echoed either.
  write_plain("\n");
  return answer;
}

}  // namespace

const std::string& keystore_password() {
  if (kept()) return kept()->text;
  if (const char* path = std::getenv(kPasswordFileVariable); path != nullptr && *path != '\0') {
    std::string text;
    try {
      text = with_program_text([&] { return platform::read_utf8_file(path); });
    } catch (const std::exception& e) {
      throw std::runtime_error(fmt::format("无法读取密码文件 {}: {}", safe_text(path), safe_text(e.what())));
    }
    kept() = Password{password_line(text), false, true};
  } else if (platform::input_is_terminal()) {
    kept() = Password{typed_answer("请输入密钥文件密码: "), true, false};
  } else {
    throw std::runtime_error(fmt::format("没有密码：请用环境变量 {} 指定密码文件", kPasswordFileVariable));
  }
  return kept()->text;
}

const std::string& keystore_password_for_writing() {
  const std::string& password = keystore_password();
  if (kept()->confirmed) return password;
  if (typed_answer("请再次输入密钥文件密码: ") != password) {
    kept().reset();
    throw std::runtime_error("两次输入的密码不一致");
  }
  kept()->confirmed = true;
  return password;
}

void keystore_password_opened_a_file() {
  if (kept()) kept()->confirmed = true;
}

}  // namespace tarnwick

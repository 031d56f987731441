#include "settings/keystore_password.h"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

#include "console/platform_text.h"
#include "console/safe_text.h"
#include "platform/files.h"
#include "platform/secret_prompt.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

constexpr const char* kPasswordFileVariable = "TARNWICK_PASSWORD_FILE";
constexpr const char* kPrompt = "请输入密钥文件密码: ";
constexpr const char* kAgainPrompt = "请再次输入密钥文件密码: ";

const char* password_file() {
  const char* path = std::getenv(kPasswordFileVariable);
  return path != nullptr && *path != '\0' ? path : nullptr;
}

std::string no_password_text() {
  return fmt::format("没有密码：请用环境变量 {} 指定密码文件", kPasswordFileVariable);
}

// The first line without the white space at its end: an editor or `echo` may leave spaces
// there, and cast, which reads the same files, trims them too, so a file opens in both or in
// neither. White space in front is kept, as cast keeps it.
std::string password_line(const std::string& text) {
  return text::trim_unicode_end(text.substr(0, text.find_first_of("\r\n")));
}

std::string read_password_file(const char* path) {
  try {
    return password_line(platform::read_regular_utf8_file(path));
  } catch (const platform::FileError& e) {
    throw std::runtime_error(fmt::format("无法读取密码文件 {}: {}", safe_text(path), file_reason(e)));
  }
}

// The terminal with its echo off, for the prompts of one need of the password.
platform::SecretPrompt terminal() {
  try {
    return with_program_text([] { return platform::SecretPrompt(); });
  } catch (const std::exception&) {
    throw std::runtime_error(no_password_text());
  }
}

std::string ask(platform::SecretPrompt& prompt, const char* text) {
  return with_program_text([&] { return prompt.ask(text); });
}

}  // namespace

std::optional<std::string> keystore_password_file() {
  if (const char* path = password_file()) return std::string(path);
  return std::nullopt;
}

const KeystorePassword::Kept& KeystorePassword::kept_locked() {
  if (kept_) return *kept_;
  if (const char* path = password_file()) {
    kept_ = Kept{read_password_file(path), true};
  } else {
    platform::SecretPrompt prompt = terminal();
    kept_ = Kept{ask(prompt, kPrompt), false};
  }
  return *kept_;
}

std::string KeystorePassword::get() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_locked().text;
}

std::string KeystorePassword::for_writing() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!kept_ && password_file() == nullptr) {
    // Both answers in one stretch of the terminal with its echo off.
    platform::SecretPrompt prompt = terminal();
    std::string first = ask(prompt, kPrompt);
    if (ask(prompt, kAgainPrompt) != first) throw std::runtime_error("两次输入的密码不一致");
    kept_ = Kept{std::move(first), true};
    return kept_->text;
  }
  const Kept& kept = kept_locked();
  if (kept.confirmed) return kept.text;
  platform::SecretPrompt prompt = terminal();
  if (ask(prompt, kAgainPrompt) != kept.text) {
    kept_.reset();
    throw std::runtime_error("两次输入的密码不一致");
  }
  kept_->confirmed = true;
  return kept_->text;
}

void KeystorePassword::opened_a_file() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (kept_) kept_->confirmed = true;
}

std::optional<std::string> KeystorePassword::missing() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (kept_ || password_file() != nullptr || platform::SecretPrompt::available()) return std::nullopt;
  return no_password_text();
}

}  // namespace tarnwick

/*
 * Turns a list of addresses, or lines pasted from a run's output, into ListedWallet entries.
 * read_address_list loads the file and hands its text to parse_address_list, which takes the lines
 * in order and tells run lines from bare addresses by their marks. Both kinds end in
 * address_token. The first unacceptable line throws, so a partial list never comes back.
 */
#include "runs/address_list.h"

#include <fmt/format.h>

#include <exception>

#include "console/platform_text.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "platform/files.h"
#include "settings/keys.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

constexpr std::string_view kFailedMark = "失败: ";
constexpr std::string_view kUnconfirmedMark = "未确认: ";

// Run lines put a ':' straight after the address, so one is dropped before parsing.
std::optional<eth::Address> address_token(std::string_view token) {
  if (token.ends_with(':')) token.remove_suffix(1);
  return eth::parse_address(token);
}

// What a run's "失败: " line holds after that mark: a wallet ("2 0x…: reason"), or a count
// ("3 笔交易", "2 个钱包打卡"), which names no wallet.
enum class Listed { kWallet, kCount, kOther };

// For "2 0xab…: timeout" `digits` is 1, so "2 " is removed and the token up to the next space is
// "0xab…:". For "3 笔交易" the count test returns before `address` is touched.
Listed read_run_line(std::string_view rest, std::optional<eth::Address>& address) {
  const std::size_t digits = rest.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || rest[digits] != ' ') return Listed::kOther;
  rest.remove_prefix(digits + 1);
  if (rest.starts_with("笔交易") || rest.starts_with("个钱包")) return Listed::kCount;
  address = address_token(rest.substr(0, rest.find(' ')));
  return address ? Listed::kWallet : Listed::kOther;
}

}  // namespace

std::vector<ListedWallet> parse_address_list(std::string_view text, std::string_view name) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<ListedWallet> listed;
  for (const auto& [number, whole] : platform::trimmed_lines(text)) {
    const std::string where = fmt::format("{} 第 {} 行", safe_text(name), number);
    // Cutting at '#' comes before trimming, so a line holding only a comment ends up empty and is
    // skipped.
    const std::string line = text::trim_unicode(std::string_view(whole).substr(0, whole.find('#')));
    if (line.empty()) continue;
    std::optional<eth::Address> address;
    // Looked for before the failure mark, and anywhere in the line, so text a log puts ahead of it
    // does not matter. Anything but a count is refused, even when no address can be read after the
    // mark.
    if (const std::size_t mark = line.find(kUnconfirmedMark); mark != std::string::npos) {
      const std::string_view rest = std::string_view(line).substr(mark + kUnconfirmedMark.size());
      if (read_run_line(rest, address) == Listed::kCount) continue;
      throw SelectionError(fmt::format("{} 是未确认的钱包（它的交易仍可能上链），不应重新运行", where));
    }
    if (const std::size_t mark = line.find(kFailedMark); mark != std::string::npos) {
      const Listed kind = read_run_line(std::string_view(line).substr(mark + kFailedMark.size()), address);
      if (kind == Listed::kCount) continue;
      if (kind == Listed::kOther) throw SelectionError(fmt::format("{} 不是地址", where));
    } else {
      address = address_token(line);
      if (!address) throw SelectionError(fmt::format("{} 不是地址", where));
    }
    listed.push_back({address, 0, where});
  }
  return listed;
}

std::vector<ListedWallet> read_address_list(const NamedPath& file) {
  const std::string shown = safe_text(file.written);
  if (!platform::path_exists(file.path))
    throw SelectionError(fmt::format("--wallets-file 的文件 {} 不存在", shown));
  std::string text;
  try {
    text = with_program_text([&] { return platform::read_utf8_file(file.path); });
  } catch (const std::exception& e) {
    throw SelectionError(fmt::format("无法读取 --wallets-file 的文件 {}: {}", shown, safe_text(e.what())));
  }
  std::vector<ListedWallet> listed = parse_address_list(text, file.written);
  // A run over nothing is not what a file of wallets asks for.
  if (listed.empty()) throw SelectionError(fmt::format("--wallets-file 的文件 {} 中没有地址", shown));
  return listed;
}

}  // namespace tarnwick

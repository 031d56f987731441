// Waiting for a sent transaction to be mined, and judging its receipt.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "chain/pipeline.h"
#include "eth/uint256.h"
#include "platform/sleep.h"
#include "settings/config.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kDefaultLimit{180'000};
// Nodes often answer the send before the block is sealed, so the first retry comes after a
// few milliseconds. Most receipts come within a block or two, so the first half minute is
// polled closely (a receipt is seen at most 125 ms late); a wait longer than that is a slow
// or stuck chain, and there a query every 2 s spares the node.
constexpr std::chrono::milliseconds kFirstInterval{4};
constexpr std::chrono::milliseconds kCloseInterval{125};
constexpr std::chrono::milliseconds kCloseWatch{30'000};
constexpr std::chrono::milliseconds kLongestInterval{2'000};

// status 1 is success, 0 a revert; receipts of chains from before Byzantium carry a state
// root instead and say nothing either way, so they count as mined.
void check_status(const Json& receipt, const std::string& hash) {
  auto status = receipt.find("status");
  if (status == receipt.end() || status->is_null()) return;
  std::optional<eth::uint256> value =
      status->is_string() ? eth::parse_quantity(status->get_ref<const std::string&>()) : std::nullopt;
  if (!value || *value > 1)
    throw std::runtime_error(fmt::format("eth_getTransactionReceipt: 回执状态无效: {}", status->dump()));
  if (*value == 0) throw std::runtime_error(fmt::format("交易已回滚: {}", hash));
}

// A node that answers with some other transaction's receipt must not pass for this one's.
void check_belongs(const Json& receipt, const std::string& hash) {
  auto mined = receipt.find("transactionHash");
  if (mined == receipt.end()) return;
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  if (!mined->is_string() || lower(mined->get<std::string>()) != lower(hash))
    throw std::runtime_error(fmt::format("eth_getTransactionReceipt: 回执属于另一笔交易: {}", mined->dump()));
}

}  // namespace

std::chrono::milliseconds receipt_timeout() {
  const Json* setting = find_setting({"runtime", "receipt_timeout_s"});
  if (setting == nullptr || setting->is_null()) return kDefaultLimit;
  const double seconds = decimal_number(*setting, "runtime.receipt_timeout_s");
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
    throw std::invalid_argument(fmt::format("配置项 runtime.receipt_timeout_s 无效: {}", setting->dump()));
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

Json wait_for_receipt(ChainClient& client, const std::string& hash, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto deadline = start + limit;
  std::chrono::milliseconds interval = kFirstInterval;
  for (;;) {
    if (std::optional<Json> receipt = client.get_transaction_receipt(hash)) {
      check_belongs(*receipt, hash);
      check_status(*receipt, hash);
      return std::move(*receipt);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left <= std::chrono::milliseconds::zero())
      throw std::runtime_error(
          fmt::format("等待交易回执超时（{} 秒）: {}", float_text(limit.count() / 1000.0), hash));
    // Interruptible: Ctrl+C ends the wait here at once.
    platform::sleep_ms(static_cast<double>(std::min(interval, left).count()));
    const auto cap = clock::now() - start < kCloseWatch ? kCloseInterval : kLongestInterval;
    interval = std::min(interval * 2, cap);
  }
}

}  // namespace tarnwick

#include "chain/receipt_wait.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "console/bounded_json.h"
#include "console/value_text.h"
#include "eth/hex.h"
#include "platform/sleep.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// A node often answers the send a fraction of a millisecond before it seals the block (an
// automining devnet nearly always does, and seals it within a few tenths of a millisecond), so
// the first queries after the first come quickly, after pauses of 0.1, 0.25 and 1 ms. The
// pause then grows fourfold (8, 32 ms) to the close interval: the first half minute is polled closely, a
// receipt seen at most 125 ms late, and on chains of one-second blocks or slower this asks no more than about
// one query per transaction beyond a plain doubling from 4 ms. A wait longer than that is a slow or stuck
// chain, and there the pause doubles to 2 s, which spares the node.
constexpr std::chrono::microseconds kQuickPauses[] = {
    std::chrono::microseconds{100}, std::chrono::microseconds{250}, std::chrono::milliseconds{1}};
constexpr std::chrono::microseconds kFirstRampPause = std::chrono::milliseconds{8};
constexpr std::chrono::microseconds kCloseInterval = std::chrono::milliseconds{125};
constexpr std::chrono::milliseconds kCloseWatch{30'000};
constexpr std::chrono::microseconds kLongestInterval = std::chrono::milliseconds{2'000};

// The pause after query number `asked` (1 for the first), given the one before it.
std::chrono::microseconds next_pause(std::size_t asked, std::chrono::microseconds last, bool close_watch) {
  if (asked <= std::size(kQuickPauses)) return kQuickPauses[asked - 1];
  if (last < kFirstRampPause) return kFirstRampPause;
  if (last < kCloseInterval) return std::min(last * 4, kCloseInterval);
  return std::min(last * 2, close_watch ? kCloseInterval : kLongestInterval);
}

// A status of 0 or 1 in any plain form: the quantity "0x1", the same with leading zeros
// ("0x01"), a decimal text ("1") or a JSON number. Nodes differ here, and a success misread as
// a revert would make the caller try again and pay twice.
std::optional<int> status_bit(const Json& status) {
  if (status.is_number_unsigned() || status.is_number_integer()) {
    const auto value = status.get<std::int64_t>();
    if (value == 0 || value == 1) return static_cast<int>(value);
    return std::nullopt;
  }
  if (status.is_number_float()) {
    const double value = status.get<double>();
    if (value == 0.0 || value == 1.0) return static_cast<int>(value);
    return std::nullopt;
  }
  if (!status.is_string()) return std::nullopt;
  std::string_view digits = status.get_ref<const std::string&>();
  const bool hex = digits.starts_with("0x") || digits.starts_with("0X");
  if (hex) digits.remove_prefix(2);
  if (digits.empty() || digits.size() > 64) return std::nullopt;
  for (std::size_t i = 0; i + 1 < digits.size(); ++i)
    if (digits[i] != '0') return std::nullopt;
  if (digits.back() == '0' || digits.back() == '1') return digits.back() - '0';
  return std::nullopt;
}

// Status 0 is a revert. Any other status, an unreadable one included, and the state root of a
// chain from before Byzantium, say the transaction was mined: that is all the wait is for.
void check_status(const Json& receipt, const std::string& hash_text) {
  auto status = receipt.find("status");
  if (status != receipt.end() && status_bit(*status) == 0)
    throw TransactionReverted(fmt::format("交易已回滚: {}", hash_text));
}

// A receipt that names another transaction is not this one's: a node that answers with it
// (a lagging replica, a buggy cache) has not answered yet, so the wait goes on. A receipt
// without a readable hash text is taken at its word.
bool belongs(const Json& receipt, const std::string& hash_text) {
  auto mined = receipt.find("transactionHash");
  if (mined == receipt.end() || !mined->is_string()) return true;
  return text::equal_ignoring_ascii_case(mined->get_ref<const std::string&>(), hash_text);
}

}  // namespace

Json wait_for_receipt(ChainClient& client, const eth::Hash& hash, std::chrono::milliseconds limit) {
  return wait_for_receipt([&] { return client.get_transaction_receipt(hash); }, hash, limit);
}

Json wait_for_receipt(const ReceiptQuery& ask, const eth::Hash& hash, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const std::string hash_text = eth::to_hex_prefixed(hash);
  const auto start = clock::now();
  const auto deadline = start + limit;
  std::chrono::microseconds pause{};
  for (std::size_t asked = 1;; ++asked) {
    bool foreign = false;
    if (std::optional<Json> receipt = ask()) {
      foreign = !belongs(*receipt, hash_text);
      if (!foreign) {
        check_status(*receipt, hash_text);
        return std::move(*receipt);
      }
    }
    const auto now = clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    if (left <= std::chrono::nanoseconds::zero())
      throw ReceiptTimeout(fmt::format("等待交易回执超时（{} 秒）: {}{}", float_text(limit.count() / 1000.0),
                                       hash_text, foreign ? "（节点给出的回执属于另一笔交易）" : ""),
                           limit, foreign);
    pause = next_pause(asked, pause, now - start < kCloseWatch);
    // Interruptible: Ctrl+C ends the wait here at once.
    platform::sleep_for(std::min<std::chrono::nanoseconds>(pause, left));
  }
}

}  // namespace tarnwick

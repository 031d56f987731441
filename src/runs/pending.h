// The pending command: what waits in the pool at each wallet's nonces, chain by chain.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runs/run_context.h"
#include "runs/wallet_failures.h"
#include "settings/sent_journal.h"

namespace tarnwick {

/// The most waiting nonces a chain of one wallet lists; the rest are counted.
inline constexpr std::uint64_t kMaxListedNonces = 20;

/// What a listing found: wallets read on every chain asked, wallets with a chain that could
/// not be read (or without a key), and waiting transactions counted.
struct PendingCounts {
  std::int64_t read = 0;
  std::int64_t failed = 0;
  std::int64_t waiting = 0;
  /// Adds `more`'s; the count of waiting transactions stops at the largest int64.
  PendingCounts& operator+=(const PendingCounts& more) {
    read += more.read;
    failed += more.failed;
    waiting += std::min(more.waiting, std::numeric_limits<std::int64_t>::max() - waiting);
    return *this;
  }
};

/// The records of the run's journal (sent_transactions.json); none after the warn line
/// "sent_transactions.json 无法读取，只能列出节点所知的交易: {reason}" when it cannot be read.
std::vector<SentRecord> journal_records(const RunContext& run);

/// For each wallet (info "钱包 {i}/{n}: {address}") and each network, or `network` ("sepolia",
/// "sova") alone: info "{Chain}: 没有待确认的交易（下一个 nonce 为 {n}）", or warn "{Chain}: {k}
/// 笔交易待确认（nonce {a} 至 {b}）" and a warn line "{Chain} nonce {n}: {what}" for each of the
/// first kMaxListedNonces (see waiting_text), then "{Chain}: 另有 {m} 个待确认的 nonce 未列出";
/// a chain that cannot be read: error "{Chain}: 查询失败: {message}". Then the warn line
/// "未确认: {k} 笔交易" when any wait. Walks the wallets `run` chooses; with `failures`, each
/// wallet with a chain that could not be read is noted there and listed last. Sends nothing;
/// a choice that names what is not there is a SelectionError; Ctrl+C travels out.
PendingCounts list_pending(RunContext& run, const std::optional<std::string>& network,
                           WalletFailures* failures = nullptr);

}  // namespace tarnwick

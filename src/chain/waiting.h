// What waits at a wallet's pending nonces on one chain: the two counts the node gives, and for
// a nonce between them what the node and the journal know of its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "console/json_fwd.h"
#include "eth/bytes.h"
#include "eth/uint256.h"
#include "settings/sent_journal.h"

namespace tarnwick {

/// A wallet's transaction counts: those mined ("latest"), and those with the pool's
/// ("pending"). The nonces from `latest` up to below `pending` wait in the pool.
struct NonceCounts {
  eth::uint256 latest;
  eth::uint256 pending;
};

/// eth_getTransactionCount at "latest", then at "pending".
NonceCounts read_nonce_counts(ChainClient& client, const eth::Address& address);

/// What a waiting transaction pays: a type-2 one's cap and tip, or a legacy one's gas price
/// (which is then both its cap and its tip, as a pool compares it with a replacement).
struct KnownFees {
  bool eip1559 = false;
  eth::uint256 max_price;
  eth::uint256 tip;
};

/// What is known of the transaction waiting at one nonce.
struct WaitingTransaction {
  eth::uint256 nonce;
  std::optional<eth::Hash> hash = std::nullopt;
  std::optional<KnownFees> fees = std::nullopt;
  /// When it was sent, by the journal (seconds since 1970-01-01 UTC).
  std::optional<std::int64_t> sent_at = std::nullopt;
};

/// The lookups of one wallet on one chain.
class WaitingLookup {
 public:
  /// `journal`: the journal's records; only those of `client.chain()` from `address` count.
  /// The client must outlive the lookup.
  WaitingLookup(ChainClient& client, const eth::Address& address, const std::vector<SentRecord>& journal);

  /// The transaction at `nonce`: of the journal's at that nonce, newest first, the first the
  /// node holds unmined (eth_getTransactionByHash), with the node's fees and the journal's
  /// time; else the one the node's pool shows there (txpool_contentFrom, else txpool_content,
  /// asked once per lookup), with the journal's time when it holds that hash; else nothing but
  /// the nonce. A node that cannot be asked these is a node that does not know. Ctrl+C breaks
  /// every request.
  WaitingTransaction at(const eth::uint256& nonce);

 private:
  const Json* pool_entry(const eth::uint256& nonce);
  ChainClient& client_;
  eth::Address address_;
  std::vector<SentRecord> journal_;
  std::optional<Json> pool_;  // the wallet's pending transactions by nonce; null: none shown
};

/// "{hash}，{fees}，已等待 {age}" for a transaction whose hash is known (fees as fees_text
/// gives them, else "燃料费未知"; the age until now, else "发送时间未知"), otherwise
/// "哈希未知（节点没有公开它的交易池，本程序也没有它的记录）".
std::string waiting_text(const WaitingTransaction& waiting);

/// A wait of `seconds` as the line shows it: "{s} 秒", "{m} 分 {s} 秒", "{h} 小时 {m} 分" or
/// "{d} 天 {h} 小时"; a time in the future (a clock set back) as 0 秒.
std::string age_text(std::int64_t seconds);

/// The fees as the line shows them: "燃料价格 {p} gwei" or "最高燃料价格 {cap} gwei，小费 {tip} gwei".
std::string fees_text(const KnownFees& fees);

}  // namespace tarnwick

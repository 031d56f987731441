/*
 * Finds out what is known of a transaction that waits at a nonce, and words it for the operator.
 * WaitingLookup first goes through the wallet's own journal records and asks the node about each
 * hash at that nonce; only when none of them is still waiting does it turn to the node's pool,
 * which it fetches once and keeps. Hash, fees and sending time are each optional in the result,
 * since a node may hide its pool or leave out members, and the text functions name what is
 * missing.
 */
#include "chain/waiting.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "chain/json_rpc.h"
#include "chain/units.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

eth::uint256 count_at(ChainClient& client, const eth::Address& address, const char* tag) {
  const char* method = "eth_getTransactionCount";
  return quantity_result(method, client.request(method, Json::array({eth::checksum_address(address), tag})));
}

std::optional<eth::uint256> quantity_member(const Json& tx, const char* name) {
  const Json* value = member(tx, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return eth::parse_quantity(value->get_ref<const std::string&>());
}

// A transaction object as nodes give it: any type with a cap and a tip (2, and the later ones
// built on it) by those, any other by its gas price.
std::optional<KnownFees> fees_of(const Json& tx) {
  const std::optional<eth::uint256> cap = quantity_member(tx, "maxFeePerGas");
  const std::optional<eth::uint256> tip = quantity_member(tx, "maxPriorityFeePerGas");
  // Tested before gasPrice because nodes also report a gasPrice for type-2 transactions, and that
  // one figure would hide the separate tip. Without the pair, the gas price stands for both cap
  // and tip, as a replacement floor expects.
  if (cap && tip) return KnownFees{true, *cap, *tip};
  if (const std::optional<eth::uint256> price = quantity_member(tx, "gasPrice"))
    return KnownFees{false, *price, *price};
  return std::nullopt;
}

std::optional<eth::Hash> hash_of(const Json& tx) {
  const Json* hash = member(tx, "hash");
  if (hash == nullptr || !hash->is_string()) return std::nullopt;
  const std::string& text = hash->get_ref<const std::string&>();
  eth::Hash parsed;
  // The prefix is checked first, which also keeps the substr within the string. Text that does not
  // decode counts as an unknown hash and is no error.
  if (!text.starts_with("0x") || !eth::decode_hex_digits(std::string_view(text).substr(2), parsed.bytes))
    return std::nullopt;
  return parsed;
}

// The member of `object` named `address` in any letter case (nodes write either form).
const Json* address_member(const Json& object, const eth::Address& address) {
  if (!object.is_object()) return nullptr;
  const std::string wanted = text::ascii_lower(eth::checksum_address(address));
  for (auto it = object.begin(); it != object.end(); ++it)
    if (text::ascii_lower(it.key()) == wanted) return &it.value();
  return nullptr;
}

}  // namespace

NonceCounts read_nonce_counts(ChainClient& client, const eth::Address& address) {
  NonceCounts counts;
  counts.latest = count_at(client, address, "latest");
  counts.pending = count_at(client, address, "pending");
  return counts;
}

WaitingLookup::WaitingLookup(ChainClient& client, const eth::Address& address,
                             const std::vector<SentRecord>& journal)
    : client_(client), address_(address) {
  // Copies the matching records in journal order, which at() relies on when it walks them
  // backwards to meet the newest first.
  for (const SentRecord& record : journal)
    if (record.chain == client.chain() && record.from == address) journal_.push_back(record);
}

const Json* WaitingLookup::pool_entry(const eth::uint256& nonce) {
  // Set to null before the node is asked, so a failed or refused query is remembered too and later
  // nonces do not repeat it. Since pool_ is filled only once, the pointers returned from it stay
  // valid for as long as this object does.
  if (!pool_) {
    pool_ = Json();
    // geth's own question about one sender first; anvil and older nodes know only the whole pool.
    try {
      const Json from = client_.request("txpool_contentFrom", Json::array({eth::checksum_address(address_)}));
      if (const Json* pending = member(from, "pending")) pool_ = *pending;
    } catch (const std::exception&) {
    }
    // An empty answer leads here as well as a failed one, so a sender with nothing pending also
    // costs the query for the whole pool.
    if (!pool_->is_object() || pool_->empty()) {
      try {
        const Json whole = client_.request("txpool_content", Json::array());
        if (const Json* pending = member(whole, "pending"))
          if (const Json* mine = address_member(*pending, address_)) pool_ = *mine;
      } catch (const std::exception&) {
      }
    }
  }
  // The pool's entries for one sender are keyed by the nonce in decimal, such as "7", not in the
  // hex used elsewhere in JSON-RPC.
  const Json* entry = member(*pool_, eth::to_decimal(nonce).c_str());
  return entry != nullptr && entry->is_object() ? entry : nullptr;
}

WaitingTransaction WaitingLookup::at(const eth::uint256& nonce) {
  WaitingTransaction waiting{.nonce = nonce};
  const auto sent_at = [&](const eth::Hash& hash) -> std::optional<std::int64_t> {
    for (const SentRecord& record : journal_)
      if (record.hash == hash) return record.sent_at;
    return std::nullopt;
  };
  // Newest first: a replacement is sent after the transaction it replaces.
  for (auto record = journal_.rbegin(); record != journal_.rend(); ++record) {
    if (record->nonce != nonce) continue;
    Json tx;
    try {
      tx = client_.request("eth_getTransactionByHash", Json::array({eth::to_hex_prefixed(record->hash)}));
    } catch (const std::exception&) {
      // One failed query only rules out this record; older ones and the pool may still answer.
      continue;
    }
    const Json* block = member(tx, "blockNumber");
    // A node answers null for a transaction it does not know, and gives a block number once it is
    // mined. Neither is waiting, so the search goes on to an older record at the same nonce.
    if (!tx.is_object() || (block != nullptr && !block->is_null())) continue;
    waiting.hash = record->hash;
    waiting.fees = fees_of(tx);
    waiting.sent_at = record->sent_at;
    return waiting;
  }
  if (const Json* tx = pool_entry(nonce)) {
    waiting.hash = hash_of(*tx);
    waiting.fees = fees_of(*tx);
    // The pool gives no sending time, but the hash may match a journal record whose own query
    // failed above.
    if (waiting.hash) waiting.sent_at = sent_at(*waiting.hash);
  }
  // With no source answering, only the nonce is set, and the caller has to cope with unknown fees.
  return waiting;
}

std::string age_text(std::int64_t seconds) {
  // A sending time ahead of this machine's clock would give a negative age; it is shown as 0
  // seconds. Each form below keeps two units and drops the rest: 3725 gives 1 hour 2 minutes,
  // 90000 gives 1 day 1 hour.
  seconds = std::max<std::int64_t>(seconds, 0);
  if (seconds < 60) return fmt::format("{} 秒", seconds);
  if (seconds < 3600) return fmt::format("{} 分 {} 秒", seconds / 60, seconds % 60);
  if (seconds < 86400) return fmt::format("{} 小时 {} 分", seconds / 3600, seconds % 3600 / 60);
  return fmt::format("{} 天 {} 小时", seconds / 86400, seconds % 86400 / 3600);
}

std::string fees_text(const KnownFees& fees) {
  if (fees.eip1559)
    return fmt::format("最高燃料价格 {} gwei，小费 {} gwei", gwei_text(fees.max_price), gwei_text(fees.tip));
  return fmt::format("燃料价格 {} gwei", gwei_text(fees.max_price));
}

std::string waiting_text(const WaitingTransaction& waiting) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Without a hash the line stops here, even if the pool entry did give fees.
  if (!waiting.hash) return "哈希未知（节点没有公开它的交易池，本程序也没有它的记录）";
  return fmt::format("{}，{}，{}", eth::to_hex_prefixed(*waiting.hash),
                     waiting.fees ? fees_text(*waiting.fees) : "燃料费未知",
                     waiting.sent_at ? "已等待 " + age_text(now - *waiting.sent_at) : "发送时间未知");
}

}  // namespace tarnwick

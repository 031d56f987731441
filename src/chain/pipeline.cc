#include "chain/pipeline.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "chain/receipt_wait.h"
#include "chain/units.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "platform/interrupt.h"

namespace tarnwick {
namespace {

// The gas price bound: checked on the node's answer, before anything is signed with it.
void check_gas_price(const TransactionRules& rules, const eth::uint256& price) {
  const std::optional<double> cap = rules.max_gas_price_gwei.get();
  if (!cap || price <= truncated_units(*cap * 1e9)) return;
  throw std::runtime_error(fmt::format("节点给出的燃料价格 {} gwei 高于配置项 {} 的 {} gwei，交易未签名",
                                       gwei_text(price), rules.max_gas_price_setting, float_text(*cap)));
}

// The fee bound: what the transaction may cost at most, gas limit times price.
void check_fee(const TransactionRules& rules, const eth::uint256& gas, const eth::uint256& price) {
  const std::optional<double> cap = rules.max_fee_eth.get();
  if (!cap) return;
  // Computed wider than 256 bits: a hostile node may give a gas limit near 2^256.
  using boost::multiprecision::uint512_t;
  const uint512_t fee = static_cast<uint512_t>(gas) * static_cast<uint512_t>(price);
  if (fee <= static_cast<uint512_t>(truncated_units(*cap * 1e18))) return;
  const std::string shown = fee > static_cast<uint512_t>(std::numeric_limits<eth::uint256>::max())
                                ? "超过 2^256 wei"
                                : exact_decimal(static_cast<eth::uint256>(fee), 18) + " ETH";
  throw std::runtime_error(
      fmt::format("交易的最高燃料费 {}（燃料 {} × 价格 {} gwei）高于配置项 "
                  "runtime.max_fee_eth 的 {} ETH，交易未签名",
                  shown, eth::to_decimal(gas), gwei_text(price), float_text(*cap)));
}

// Waits for a sent transaction; what happens after the send is told apart from what went
// wrong before it, so that no caller tries the same step again.
// A receipt query that fails (the node went away, a proxy broke, the time limit ran out) says
// nothing of the transaction itself, which the node already holds: reported as a failure, it
// would invite the operator, or a cron job reading the status, to send it once more.
void wait_for_sent(ChainClient& client, SentTransactions& sent, const eth::Hash& hash,
                   std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  try {
    wait_for_receipt(client, hash, limit);
  } catch (const ReceiptTimeout& e) {
    throw TransactionUnconfirmed(e.what(), hash, e.limit(), e.foreign_receipt());
  } catch (const TransactionReverted& e) {
    sent.settle(client.chain(), hash);
    throw SentTransactionError(e.what(), hash);
  } catch (const std::exception& e) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    throw TransactionUnconfirmed(e.what(), hash, waited, false, true);
  }
  sent.settle(client.chain(), hash);
}

// The wait for a sent transaction, during which it is in flight: a stop that breaks the wait
// leaves it noted so, for the run to report.
void wait_in_flight(ChainClient& client, ChainRun& run, const eth::Address& sender, const eth::Hash& hash,
                    std::chrono::milliseconds limit) {
  run.in_flight.add({client.chain(), hash, sender});
  try {
    wait_for_sent(client, run.sent, hash, limit);
  } catch (const platform::Interrupted&) {
    throw;
  } catch (...) {
    run.in_flight.remove(client.chain(), hash);
    throw;
  }
  run.in_flight.remove(client.chain(), hash);
}

// The transaction as it would go out, and its fee at the price the node asks now.
void show_dry_run(DryRunTally& dry_run, const eth::Address& to, const eth::uint256& value,
                  const eth::uint256& gas, const eth::uint256& price) {
  using boost::multiprecision::uint512_t;
  const uint512_t fee = static_cast<uint512_t>(gas) * static_cast<uint512_t>(price);
  logger.info(fmt::format("将发送: {} 数额 {} 燃料 {} × {} gwei ≈ {} ETH", eth::checksum_address(to),
                          exact_decimal(value, 18), eth::to_decimal(gas), gwei_text(price),
                          exact_decimal(fee, 18)));
  dry_run.add(value, fee);
}

}  // namespace

std::string dry_run_total(const DryRun& dry_run) {
  return fmt::format("演练合计: {} 笔交易，数额 {} ETH，燃料费 ≈ {} ETH（未签名，未发送）",
                     dry_run.transactions, exact_decimal(dry_run.value_wei, 18),
                     exact_decimal(dry_run.fee_wei, 18));
}

TransactionRules transaction_rules(const ChainSettings& settings, const NetworkSettings& network) {
  return {settings.receipt_timeout, network.max_gas_price_gwei, network.max_gas_price_setting,
          settings.max_fee_eth};
}

TransactionUnconfirmed::TransactionUnconfirmed(const std::string& message, const eth::Hash& hash,
                                               std::chrono::milliseconds waited, bool foreign_receipt,
                                               bool query_failed)
    : SentTransactionError(message, hash),
      waited_(waited),
      foreign_receipt_(foreign_receipt),
      query_failed_(query_failed) {}

std::string TransactionUnconfirmed::warning() const {
  // A failed query's wait is measured, not a setting: tenths of a second are enough to read.
  const double seconds = query_failed_ ? std::round(waited_.count() / 100.0) / 10 : waited_.count() / 1000.0;
  return fmt::format("交易已发送但尚未确认（等待 {} 秒）: {}，它仍可能上链{}", float_text(seconds),
                     eth::to_hex_prefixed(hash()),
                     foreign_receipt_ ? "（节点给出的回执属于另一笔交易）"
                     : query_failed_  ? fmt::format("（查询回执失败: {}）", what())
                                      : "");
}

std::optional<eth::Hash> send_transaction(ChainClient& client, ChainRun& run, const eth::Account& sender,
                                          const ContractCall& call, std::optional<eth::uint256> value,
                                          std::uint64_t gas_fallback, bool announce,
                                          const TransactionRules& rules) {
  // Bad settings must show before anything is sent, not after.
  const std::chrono::milliseconds limit = rules.receipt_limit.get();
  rules.max_gas_price_gwei.get();
  rules.max_fee_eth.get();
  const eth::Bytes data = eth::encode_call(call.signature, call.args);

  // Asked anew for every transaction: a remembered nonce or price goes stale the moment
  // another sender (or another run of this program) touches the account or the chain.
  CallRequest request;
  request.from = sender.address;
  request.to = call.contract;
  request.data = data;
  request.value = value;
  request.nonce = client.get_transaction_count(sender.address);
  request.gas_price = client.gas_price();
  check_gas_price(rules, *request.gas_price);
  request.chain_id = client.chain_id();

  eth::uint256 gas = gas_fallback;
  try {
    gas = client.estimate_gas(request);
  } catch (const std::exception&) {
    // A call that would revert, or a node that cannot estimate: the caller's fallback is
    // enough for its own contract. Ctrl+C is no std::exception and goes on up.
  }
  check_fee(rules, gas, *request.gas_price);
  if (DryRunTally* dry_run = run.dry_run()) {
    show_dry_run(*dry_run, call.contract, value.value_or(0), gas, *request.gas_price);
    return std::nullopt;
  }

  const eth::LegacyTransaction transaction{
      *request.nonce, *request.gas_price, gas, call.contract, value.value_or(0), data, *request.chain_id};
  const eth::Bytes raw = eth::sign_legacy(transaction, sender.secret);
  const eth::Hash own_hash = eth::transaction_hash(raw);
  // Another endpoint may never have seen the bytes, so there they are sent.
  if (run.sent.sent_to(client.chain(), own_hash, client.rpc_url())) {
    logger.warn(fmt::format("与本次运行已发送、尚未确认的交易完全相同，不再发送，等待它: {}",
                            eth::to_hex_prefixed(own_hash)));
    wait_in_flight(client, run, sender.address, own_hash, limit);
    return own_hash;
  }
  const eth::Hash hash = client.send_raw_transaction(raw);
  run.sent.add(client.chain(), hash, client.rpc_url());
  run.nonces.note(client.chain(), sender.address, *request.nonce);
  if (announce) logger.loading(fmt::format("交易已发送: {}", eth::to_hex_prefixed(hash)));
  wait_in_flight(client, run, sender.address, hash, limit);
  return hash;
}

}  // namespace tarnwick

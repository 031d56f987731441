#include "chain/pipeline.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "chain/units.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/transaction.h"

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

// The nonce: EIP-2681 bounds it below 2^64 − 1, so a node that gives one at the bound (a
// hostile node, or an account no one can use any more) gets nothing signed.
void check_nonce(const eth::uint256& nonce) {
  if (nonce < std::numeric_limits<std::uint64_t>::max()) return;
  throw std::runtime_error(fmt::format(
      "交易序号（nonce）{} 不小于 2^64 − 1，按 EIP-2681 不能使用，交易未签名", eth::to_decimal(nonce)));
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

// The reads a transaction is formed from, each answer judged in this order, as a sequence of
// requests meets them: the nonce, the gas price, the chain id, then the estimate (else
// `gas_fallback`, on any failure but Ctrl+C). Fills in the request's nonce, price and chain id;
// returns the gas. With batch_reads the four go to the node in one batch, in this order: the
// estimate is then asked of the call alone (from, to, data, value), whose gas does not hang on
// the other answers, and the chain id only of an endpoint that has not answered it in this run.
// An endpoint that does not take batches is asked one request at a time, as without.
eth::uint256 read_before_send(ChainClient& client, ChainRun& run, const eth::Account& sender,
                              const ContractCall& call, std::uint64_t gas_fallback, const TransactionRules& rules,
                              CallRequest& request) {
  std::vector<RpcCall> calls;
  std::optional<std::vector<RpcAnswer>> batched;
  std::optional<std::uint64_t> known_id;
  if (rules.batch_reads) {
    known_id = client.known_chain_id();
    calls = {transaction_count_call(sender.address), gas_price_call()};
    if (!known_id) calls.push_back(chain_id_call());
    calls.push_back(estimate_gas_call(request, call.estimate_at));
    batched = client.batch(calls);
  }
  std::size_t next = 0;
  // The next answer of the batch, as a quantity.
  const auto quantity = [&] {
    const std::size_t i = next++;
    return quantity_result(calls[i].method, (*batched)[i].get());
  };

  // The node's pending count may leave out what the run sent a moment ago (a pool it does
  // not count, another endpoint of the chain): the run's own last nonce counts as well.
  const eth::uint256 pending = batched ? quantity() : client.get_transaction_count(sender.address);
  request.nonce = run.nonces.next(client.chain(), sender.address, pending);
  check_nonce(*request.nonce);
  request.gas_price = batched ? quantity() : client.gas_price();
  check_gas_price(rules, *request.gas_price);
  if (!batched)
    request.chain_id = client.chain_id();
  else
    request.chain_id = known_id ? *known_id : client.chain_id_from((*batched)[next++].get());

  eth::uint256 gas = gas_fallback;
  try {
    gas = batched ? quantity() : client.estimate_gas(request, call.estimate_at);
  } catch (const std::exception&) {
    // A call that would revert, or a node that cannot estimate: the caller's fallback is
    // enough for its own contract. Ctrl+C is no std::exception and goes on up.
  }
  return gas;
}

}  // namespace

std::string dry_run_total(const DryRun& dry_run) {
  return fmt::format("演练合计: {} 笔交易，数额 {} ETH，燃料费 ≈ {} ETH（未签名，未发送）",
                     dry_run.transactions, exact_decimal(dry_run.value_wei, 18),
                     exact_decimal(dry_run.fee_wei, 18));
}

TransactionRules transaction_rules(const ChainSettings& settings, const NetworkSettings& network) {
  return {settings.receipt_timeout, network.max_gas_price_gwei, network.max_gas_price_setting,
          settings.max_fee_eth, settings.batch_reads};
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
  const eth::uint256 gas = read_before_send(client, run, sender, call, gas_fallback, rules, request);
  check_fee(rules, gas, *request.gas_price);
  if (DryRunTally* dry_run = run.dry_run()) {
    show_dry_run(*dry_run, call.contract, value.value_or(0), gas, *request.gas_price);
    return std::nullopt;
  }

  const eth::LegacyTransaction transaction{
      *request.nonce, *request.gas_price, gas, call.contract, value.value_or(0), data, *request.chain_id};
  const eth::Bytes raw = eth::sign_legacy(transaction, sender.secret);
  const SendResult sent = client.send_raw_transaction(raw);
  run.sent.add(client.chain(), sent.hash, client.rpc_url(), raw, call.spends);
  run.nonces.note(client.chain(), sender.address, *request.nonce);
  const std::string hash_text = eth::to_hex_prefixed(sent.hash);
  // Even an approval, which is not announced, says so: a transaction went out whose fate only
  // the chain can tell.
  if (sent.answer_lost)
    logger.loading(fmt::format("交易已发送（节点应答丢失）: {}", hash_text));
  else if (announce)
    logger.loading(fmt::format("交易已发送: {}", hash_text));
  wait_for_sent(client, run, {sent.hash, sender.address, *request.nonce, sent.answer_lost}, limit);
  return sent.hash;
}

}  // namespace tarnwick

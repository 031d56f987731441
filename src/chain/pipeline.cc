#include "chain/pipeline.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "chain/read_batch.h"
#include "chain/units.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "platform/interrupt.h"

namespace tarnwick {
namespace {

// The gas price bound: checked on the highest price a unit of gas may cost (a legacy
// transaction's price, a type-2 transaction's cap), before anything is signed with it.
void check_gas_price(const TransactionRules& rules, const TransactionPrice& price) {
  const std::optional<double> cap = rules.max_gas_price_gwei.get();
  if (!cap || price.max_price <= truncated_units(*cap * 1e9)) return;
  const std::string bound =
      fmt::format("配置项 {} 的 {} gwei", rules.max_gas_price_setting, float_text(*cap));
  if (price.type == TxType::kEip1559)
    throw std::runtime_error(
        fmt::format("交易的最高燃料价格 {} gwei（基础费用 {} gwei，小费 {} gwei）高于{}，交易未签名",
                    gwei_text(price.max_price), gwei_text(price.base_fee), gwei_text(price.tip), bound));
  throw std::runtime_error(fmt::format("{}的燃料价格 {} gwei 高于{}，交易未签名",
                                       price.raised ? "替换交易所需" : "节点给出", gwei_text(price.max_price),
                                       bound));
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

// The transaction as it would go out, and its fee at the price the node asks now: for type
// 2 what the base fee and tip come to, and the most the cap lets it cost.
void show_dry_run(DryRunTally& dry_run, const eth::Address& to, const eth::uint256& value,
                  const eth::uint256& gas, const TransactionPrice& price) {
  using boost::multiprecision::uint512_t;
  const uint512_t fee = static_cast<uint512_t>(gas) * static_cast<uint512_t>(price.expected_price());
  const std::string head = fmt::format("将发送: {} 数额 {} 燃料 {}", eth::checksum_address(to),
                                       exact_decimal(value, 18), eth::to_decimal(gas));
  if (price.type == TxType::kLegacy) {
    logger.info(
        fmt::format("{} × {} gwei ≈ {} ETH", head, gwei_text(price.max_price), exact_decimal(fee, 18)));
  } else {
    const uint512_t most = static_cast<uint512_t>(gas) * static_cast<uint512_t>(price.max_price);
    logger.info(fmt::format("{} × (基础费用 {} + 小费 {}) gwei ≈ {} ETH（最高 {} gwei，{} ETH）", head,
                            gwei_text(price.base_fee), gwei_text(price.tip), exact_decimal(fee, 18),
                            gwei_text(price.max_price), exact_decimal(most, 18)));
  }
  dry_run.add(value, fee);
}

// The chain id to sign with. Without a batch it is asked anew; with one, the batch's answer
// when it asked, else the run's id for an endpoint that has answered it (asked anew when the
// batch moved on to an endpoint that has not).
std::uint64_t chain_id_to_sign(ChainClient& client, const ReadBatch* batch) {
  if (batch != nullptr) {
    const RpcCall asked = chain_id_call();
    if (const RpcAnswer* answer = batch->answer(asked)) return client.chain_id_from(answer->get());
    if (const std::optional<std::uint64_t> known = client.known_chain_id()) return *known;
  }
  return client.chain_id();
}

// Noted once the transaction waits (its receipt missing for a second, or the wait ended
// without one), so that a run stopped while it waits has its record too. One mined at once is
// never listed as waiting, and noting it would cost every send a locked read and a synced
// rewrite of the file, as much again as the send itself on a fast chain. The transaction is out whatever
// becomes of the note.
void journal_sent(const ChainRun& run, const ChainClient& client, const eth::Account& sender,
                  const eth::uint256& nonce, const TransactionPrice& price, const eth::uint256& gas,
                  const eth::Hash& hash) {
  const SentJournal* journal = run.journal();
  if (journal == nullptr) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const SentRecord record{client.chain(),
                          sender.address,
                          nonce,
                          hash,
                          price.type == TxType::kEip1559,
                          price.max_price,
                          price.type == TxType::kEip1559 ? price.tip : eth::uint256(0),
                          gas,
                          std::chrono::duration_cast<std::chrono::seconds>(now).count()};
  try {
    if (const std::optional<std::string> fault = journal->add(record))
      logger.warn(fmt::format("未能把已发送的交易记入 sent_transactions.json: {}", *fault));
  } catch (const platform::Interrupted&) {
    // A stop while the journal's lock is awaited: the stop stays pending, so the receipt wait
    // that follows takes it at once, where a transaction already sent is accounted for.
  }
}

}  // namespace

std::string dry_run_total(const DryRun& dry_run) {
  return fmt::format("演练合计: {} 笔交易，数额 {} ETH，燃料费 ≈ {} ETH（未签名，未发送）",
                     dry_run.transactions, exact_decimal(dry_run.value_wei, 18),
                     exact_decimal(dry_run.fee_wei, 18));
}

TransactionRules transaction_rules(const ChainSettings& settings, const NetworkSettings& network) {
  return {settings.receipt_timeout,
          network.max_gas_price_gwei,
          network.max_gas_price_setting,
          settings.max_fee_eth,
          network.tx_type,
          network.tx_type_setting,
          settings.batch_reads};
}

std::optional<eth::Hash> send_transaction(ChainClient& client, ChainRun& run, const eth::Account& sender,
                                          const ContractCall& call, std::optional<eth::uint256> value,
                                          std::uint64_t gas_fallback, SentLine sent_line,
                                          const TransactionRules& rules, const SendOverrides& overrides) {
  // Bad settings must show before anything is sent, not after.
  const std::chrono::milliseconds limit = rules.receipt_limit.get();
  rules.max_gas_price_gwei.get();
  rules.max_fee_eth.get();
  const eth::Bytes data = call.signature.empty() ? eth::Bytes{} : eth::encode_call(call.signature, call.args);

  // Asked anew for every transaction: a remembered nonce or price goes stale the moment
  // another sender (or another run of this program) touches the account or the chain.
  CallRequest request;
  request.from = sender.address;
  request.to = call.contract;
  request.data = data;
  request.value = value;
  // One round trip for every read when the operator asks for it; each answer is still judged
  // below in the order a sequence of requests meets them. The estimate in a batch is of the
  // call alone: its gas does not hang on the fee fields, nonce or chain id.
  const CallRequest bare = request;
  std::optional<ReadBatch> batch;
  if (rules.batch_reads)
    batch = ReadBatch::ask(client, reads_before_send(client, {bare, call.estimate_at, rules.tx_type,
                                                              overrides.nonce.has_value()}));
  const ReadBatch* batched = batch ? &*batch : nullptr;
  // The node's pending count may leave out what the run sent a moment ago (a pool it does
  // not count, another endpoint of the chain): the run's own last nonce counts as well. A
  // replacement takes the place of a waiting transaction at that one's nonce.
  if (overrides.nonce) {
    request.nonce = *overrides.nonce;
  } else {
    const RpcCall count = transaction_count_call(sender.address);
    request.nonce = run.nonces.next(client.chain(), sender.address,
                                    quantity_result(count.method, read_result(client, batched, count)));
  }
  check_nonce(*request.nonce);
  // ---- The price by the network's transaction type (tx_price.h); a replacement's floor.
  const TransactionPrice price =
      ask_price(client, rules.tx_type, rules.tx_type_setting, overrides.floor, batched);
  check_gas_price(rules, price);
  set_fee_fields(request, price);
  // ----
  request.chain_id = chain_id_to_sign(client, batched);

  eth::uint256 gas = gas_fallback;
  try {
    const RpcCall estimate = estimate_gas_call(batched != nullptr ? bare : request, call.estimate_at);
    gas = quantity_result(estimate.method, read_result(client, batched, estimate));
  } catch (const std::exception&) {
    // A call that would revert, or a node that cannot estimate: the caller's fallback is
    // enough for its own contract. Ctrl+C is no std::exception and goes on up.
  }
  check_fee(rules, gas, price.max_price);
  if (DryRunTally* dry_run = run.dry_run()) {
    show_dry_run(*dry_run, call.contract, value.value_or(0), gas, price);
    return std::nullopt;
  }

  const eth::Bytes raw = sign_priced(
      price, {*request.nonce, gas, call.contract, value.value_or(0), data, *request.chain_id}, sender.secret);
  const SendResult sent = client.send_raw_transaction(raw);
  run.sent.add(client.chain(), sent.hash, client.rpc_url(), raw, call.spends);
  // A replacement takes an earlier place: the run's last nonce stays where it is.
  const std::optional<eth::uint256> last = run.nonces.last(client.chain(), sender.address);
  if (!last || *request.nonce > *last) run.nonces.note(client.chain(), sender.address, *request.nonce);
  const std::string hash_text = eth::to_hex_prefixed(sent.hash);
  // Even an approval, which is not announced, says so: a transaction went out whose fate only
  // the chain can tell.
  if (sent.answer_lost)
    logger.loading(fmt::format("交易已发送（节点应答丢失）: {}", hash_text));
  else if (sent_line == SentLine::kWrite)
    logger.loading(fmt::format("交易已发送: {}", hash_text));
  wait_for_sent(client, run, {sent.hash, sender.address, *request.nonce, sent.answer_lost}, limit,
                [&] { journal_sent(run, client, sender, *request.nonce, price, gas, sent.hash); });
  return sent.hash;
}

}  // namespace tarnwick

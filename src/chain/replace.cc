/*
 * Builds the replacement as a contract action with two callbacks and hands it to
 * run_contract_action. One callback gives the call, an empty transfer from the wallet to itself;
 * the other gives the nonce and, where the old fees are known, the lowest price to send with. That
 * second callback works in a fixed order: it refuses a nonce that does not wait, then looks up the
 * stuck transaction, then turns its fees into a price floor.
 */
#include "chain/replace.h"

#include <fmt/format.h>

#include <stdexcept>

#include "chain/contract_action.h"
#include "chain/tx_price.h"
#include "chain/waiting.h"
#include "console/logger.h"

namespace tarnwick {
namespace {

// What a plain transfer between accounts costs, whatever the node estimates.
constexpr std::uint64_t kTransferGas = 21000;

// Only a nonce that waits can be replaced: below the mined count its transaction is on chain
// for good, and at the pending count or above a transfer would be a new transaction, not a
// replacement.
void check_waiting(const NonceCounts& counts, const eth::uint256& nonce, const std::string& label) {
  if (nonce < counts.latest)
    throw std::runtime_error(fmt::format("nonce {} 的交易已上链（{} 上已确认 {} 笔），无可替换",
                                         eth::to_decimal(nonce), label, eth::to_decimal(counts.latest)));
  // With 5 mined and 8 pending, nonce 4 has thrown above, 5 to 7 return here, and 8 gets the last
  // message, which names the range 5 to 7.
  if (nonce < counts.pending) return;
  // The counts come from two requests and need not describe the same block, so this tests for <=
  // and not for equality. Past it pending is at least 1, and the subtraction in the last message
  // cannot wrap.
  if (counts.pending <= counts.latest)
    throw std::runtime_error(fmt::format("nonce {} 没有待确认的交易（该钱包在 {} 上没有待确认的交易）",
                                         eth::to_decimal(nonce), label));
  throw std::runtime_error(fmt::format("nonce {} 没有待确认的交易（{} 上待确认的 nonce 为 {} 至 {}）",
                                       eth::to_decimal(nonce), label, eth::to_decimal(counts.latest),
                                       eth::to_decimal(counts.pending - 1)));
}

}  // namespace

std::optional<eth::Hash> replace_transaction(const ChainSettings& settings, const ChainView& chain,
                                             const Checked<eth::Account>& wallet,
                                             const NetworkSettings& network, const eth::uint256& nonce,
                                             const std::vector<SentRecord>& journal) {
  const std::string label = network_label(network.name);
  // The second callback holds nonce, label and journal by reference, so the action must not be
  // kept beyond this call.
  const ContractAction replace{
      "替换",
      network,
      fmt::format("替换 {} 上 nonce {} 的交易", label, eth::to_decimal(nonce)),
      kTransferGas,
      [](const eth::Account& account) {
        return ActionCall{{account.address, "", {}}, eth::uint256(0)};
      },
      [&](ChainClient& client, const eth::Account& account) {
        check_waiting(read_nonce_counts(client, account.address), nonce, label);
        WaitingLookup lookup(client, account.address, journal);
        const WaitingTransaction stuck = lookup.at(nonce);
        SendOverrides overrides{nonce, std::nullopt};
        if (stuck.fees) {
          logger.info("待替换: " + waiting_text(stuck));
          // For a legacy transaction both arguments are its gas price, so both floors come out
          // equal: a price of 80 gives 90 for the cap and the tip.
          overrides.floor = replacement_floor(stuck.fees->max_price, stuck.fees->tip);
        } else {
          logger.warn(fmt::format(
              "不知道 nonce {} 上那笔交易的燃料费，按节点现在的价格替换（价格不够高时节点会拒绝）",
              eth::to_decimal(nonce)));
        }
        return overrides;
      }};
  return run_contract_action(settings, chain, wallet, replace);
}

}  // namespace tarnwick

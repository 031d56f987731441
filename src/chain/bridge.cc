/*
 * Describes a bridge as a ContractAction, whose lambda builds the portal call for an account, and
 * leaves carrying it out to run_contract_action.
 */
#include "chain/bridge.h"

#include <fmt/format.h>

#include "chain/amounts.h"
#include "chain/contract_action.h"
#include "console/value_text.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kGasFallback = 250000;
// What the portal forwards to Sova: a plain value transfer to the wallet itself.
constexpr std::uint64_t kL2GasLimit = 21000;

}  // namespace

std::optional<eth::Hash> bridge_to_sova(const ChainSettings& settings, const ChainView& chain,
                                        const Checked<eth::Account>& wallet, double amount_eth) {
  // The lambda holds settings and amount_eth by reference, so the action must not outlive this
  // call.
  const ContractAction bridge{
      "桥接", settings.sepolia, fmt::format("桥接 {} ETH 从 Sepolia 到 Sova", float_text(amount_eth)),
      kGasFallback, [&](const eth::Account& account) {
        const eth::Address& portal = settings.bridge.get();
        // Converted only when the lambda runs, so a negative or non-finite amount throws from
        // there. The call and its second member share this one figure.
        const eth::uint256 wei = eth_to_wei(amount_eth);
        return ActionCall{{portal,
                           "depositTransaction(address,uint256,uint64,bool,bytes)",
                           {account.address, wei, eth::uint256(kL2GasLimit), false, eth::Bytes{}}},
                          wei};
      }};
  return run_contract_action(settings, chain, wallet, bridge);
}

}  // namespace tarnwick

/*
 * Mints test wBTC by describing one contract call and handing it, with the settings, chain view
 * and wallet, to run_contract_action.
 */
#include "chain/mint.h"

#include <fmt/format.h>

#include "chain/amounts.h"
#include "chain/contract_action.h"
#include "console/value_text.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kGasFallback = 200000;

}  // namespace

std::optional<eth::Hash> mint_wbtc(const ChainSettings& settings, const ChainView& chain,
                                   const Checked<eth::Account>& wallet, double amount) {
  // The callback captures the parameters by reference, so the action must not outlive this call.
  const ContractAction mint{
      "铸造", settings.sova, fmt::format("在 Sova 测试网铸造 {} wBTC", float_text(amount)), kGasFallback,
      [&](const eth::Account& account) {
        // Read inside the callback, so an unusable address setting fails there.
        const eth::Address& token = settings.wbtc.get();
        return ActionCall{{token, "mint(address,uint256)", {account.address, wbtc_units(amount)}},
                          std::nullopt};
      }};
  return run_contract_action(settings, chain, wallet, mint);
}

}  // namespace tarnwick

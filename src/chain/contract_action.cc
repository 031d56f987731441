#include "chain/contract_action.h"

#include <fmt/format.h>

#include <exception>

#include "chain/open_client.h"
#include "console/logger.h"
#include "eth/address.h"
#include "eth/hex.h"

namespace tarnwick {

std::optional<eth::Hash> run_contract_action(const ChainSettings& settings, const ChainView& chain,
                                             const Checked<eth::Account>& wallet,
                                             const ContractAction& action) {
  try {
    ChainClient client = open_network_client(action.network, chain.calls, &chain.run.sent);
    const eth::Account& account = wallet.get();
    logger.info(action.intro);
    logger.info(fmt::format("钱包: {}", eth::checksum_address(account.address)));
    const SendOverrides overrides = action.prepare ? action.prepare(client, account) : SendOverrides{};
    const ActionCall formed = action.form(account);
    const std::optional<eth::Hash> hash =
        send_transaction(client, chain.run, account, formed.call, formed.value, action.gas_fallback,
                         SentLine::kWrite, transaction_rules(settings, action.network), overrides);
    // A dry run sent nothing, so nothing succeeded yet.
    if (hash) logger.success(fmt::format("{}成功！TX: {}", action.name, eth::to_hex_prefixed(*hash)));
    return hash;
  } catch (const TransactionUnconfirmed& e) {
    // Not a failure: it may still be mined, and whoever reads the line must not send it again.
    logger.warn(e.warning());
    throw;
  } catch (const std::exception& e) {
    logger.error(fmt::format("{}失败: {}", action.name, e.what()));
    throw;
  }
}

}  // namespace tarnwick

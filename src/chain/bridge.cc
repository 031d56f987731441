// Bridging ETH from Sepolia to the same address on Sova through the portal contract.
#include <fmt/format.h>

#include <exception>

#include "chain/actions.h"
#include "chain/network_settings.h"
#include "chain/pipeline.h"
#include "console/logger.h"
#include "eth/address.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kGasFallback = 250000;
// What the portal forwards to Sova: a plain value transfer to the wallet itself.
constexpr std::uint64_t kL2GasLimit = 21000;

}  // namespace

std::string bridge_to_sova(const PrivateKey& key, double amount_eth) {
  try {
    ChainClient client = open_network_client("sepolia");
    const eth::Account account = account_of(key);
    logger.info(fmt::format("桥接 {} ETH 从 Sepolia 到 Sova", float_text(amount_eth)));
    logger.info(fmt::format("钱包: {}", eth::checksum_address(account.address)));
    const eth::Address portal = network_contract("sepolia", "bridge");
    const eth::uint256 wei = eth_to_wei(amount_eth);
    const ContractCall call{portal,
                            "depositTransaction(address,uint256,uint64,bool,bytes)",
                            {account.address, wei, eth::uint256(kL2GasLimit), false, eth::Bytes{}}};
    const std::string hash = send_transaction(client, account, call, wei, kGasFallback, true);
    logger.success(fmt::format("桥接成功！TX: {}", hash));
    return hash;
  } catch (const std::exception& e) {
    logger.error(fmt::format("桥接失败: {}", e.what()));
    throw;
  }
}

}  // namespace tarnwick

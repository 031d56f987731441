// Minting test wBTC on Sova to the wallet's own address.
#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "chain/actions.h"
#include "chain/network_settings.h"
#include "chain/pipeline.h"
#include "chain/units.h"
#include "console/logger.h"
#include "eth/address.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kGasFallback = 200000;
// The test token's 8 decimals, assumed rather than asked: a mint needs no read first.
constexpr double kUnitsPerWbtc = 100000000.0;

}  // namespace

eth::uint256 wbtc_units(double amount) {
  if (!std::isfinite(amount) || amount < 0)
    throw std::invalid_argument(fmt::format("wBTC 数量无效（需要非负有限数）: {}", float_text(amount)));
  // The product is taken in double precision and then truncated: 0.29 gives 28999999.
  return truncated_units(amount * kUnitsPerWbtc);
}

std::string mint_wbtc(const PrivateKey& key, double amount) {
  try {
    ChainClient client = open_network_client("sova");
    const eth::Account account = account_of(key);
    logger.info(fmt::format("在 Sova 测试网铸造 {} wBTC", float_text(amount)));
    logger.info(fmt::format("钱包: {}", eth::checksum_address(account.address)));
    const eth::Address token = network_contract("sova", "wbtc");
    const ContractCall call{token, "mint(address,uint256)", {account.address, wbtc_units(amount)}};
    const std::string hash = send_transaction(client, account, call, std::nullopt, kGasFallback, true);
    logger.success(fmt::format("铸造成功！TX: {}", hash));
    return hash;
  } catch (const std::exception& e) {
    logger.error(fmt::format("铸造失败: {}", e.what()));
    throw;
  }
}

}  // namespace tarnwick

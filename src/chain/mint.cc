// Minting test wBTC on Sova to the wallet's own address.
#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "chain/actions.h"
#include "chain/network_settings.h"
#include "chain/pipeline.h"
#include "console/logger.h"
#include "eth/account.h"
#include "eth/address.h"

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
  return eth::from_double_truncated(amount * kUnitsPerWbtc);
}

std::string mint_wbtc(const std::string& private_key, double amount) {
  try {
    ChainClient client = open_network_client("sova");
    const eth::Account account = eth::account_from_key(private_key);
    logger.info(fmt::format("在 Sova 测试网铸造 {} wBTC", float_text(amount)));
    logger.info(fmt::format("钱包: {}", account.address));
    const std::string token = network_contract("sova", "wbtc");
    const ContractCall call{
        token, "mint(address,uint256)", {*eth::parse_address(account.address), wbtc_units(amount)}};
    const std::string hash = send_transaction(client, account, call, std::nullopt, kGasFallback, true);
    logger.success(fmt::format("铸造成功！TX: {}", hash));
    return hash;
  } catch (const std::exception& e) {
    logger.error(fmt::format("铸造失败: {}", e.what()));
    throw;
  }
}

}  // namespace tarnwick

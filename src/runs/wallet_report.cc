#include "runs/wallet_report.h"

#include <fmt/format.h>

#include <exception>

#include "chain/chain_client.h"
#include "chain/open_client.h"
#include "console/logger.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "runs/random_pause.h"
#include "runs/wallet_loop.h"
#include "settings/keys.h"

namespace tarnwick {

PointsStatus get_points_and_status(const std::string& address, const PointsSettings& settings,
                                   const NetSettings& net) {
  try {
    const platform::Headers headers = api_headers(settings);
    return points_status_from_answer(fetch_checkin_status(address, headers, settings, net));
  } catch (const std::exception&) {
    return points_failure_record();
  }
}

std::string get_balance(const eth::Address& address, const NetworkSettings& network, const NetSettings& net) {
  try {
    ChainClient client = open_network_client(network, net);
    return eth_text(client.get_balance(address));
  } catch (const std::exception&) {
    return "0.0";
  }
}

void write_wallet_lines(const std::string& address, const std::string& sepolia, const std::string& sova,
                        const PointsStatus& points) {
  write_plain_logged(fmt::format("地址: {}\n", address));
  write_plain_logged(fmt::format("ETH Sepolia: {}\n", sepolia));
  write_plain_logged(fmt::format("ETH Sova: {}\n", sova));
  write_plain_logged(fmt::format("积分: {} 分\n", points.totalPoints));
  write_plain_logged(fmt::format("连续打卡: {} 天\n", points.streak));
  write_plain_logged(fmt::format("今日可打卡: {}\n\n", points.canCheckIn ? "是" : "否"));
}

void for_each_reported_wallet(
    const RunSettings& settings,
    const std::function<void(const Checked<eth::Account>& account, std::size_t position)>& visit) {
  const std::vector<PrivateKey> keys = load_private_keys(settings.keys);
  if (keys.empty()) {
    logger.warn("未找到私钥（请在 accounts.txt 或环境变量 PRIVATE_KEY_1..N 中配置）");
    return;
  }
  for_each_wallet(
      keys,
      [&](const PrivateKey&, const Checked<eth::Account>& account, std::size_t position) {
        visit(account, position);
        return true;
      },
      [&] { delay(static_cast<double>(settings.delays.info_ms.get())); }, UnusableKeys::kVisit);
}

void display_wallet_info(const RunSettings& settings) {
  for_each_reported_wallet(settings, [&](const Checked<eth::Account>& account, std::size_t position) {
    const RunSettings wallet = for_wallet(settings, position);
    const eth::Address owner = account.get().address;
    const std::string address = eth::checksum_address(owner);
    logger.loading(fmt::format("正在加载钱包 {}: {}", position, address));
    const std::string sepolia = get_balance(owner, wallet.chain.sepolia, wallet.net);
    const std::string sova = get_balance(owner, wallet.chain.sova, wallet.net);
    const PointsStatus points = get_points_and_status(address, wallet.points, wallet.net);
    write_wallet_lines(address, sepolia, sova, points);
  });
}

}  // namespace tarnwick

#include "runs/wallet_report.h"

#include <fmt/format.h>

#include <exception>

#include "chain/chain_client.h"
#include "console/logger.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "points/request_options.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/keys.h"

namespace tarnwick {


PointsStatus get_points_and_status(const std::string& address) {
  try {
    const platform::Headers headers = api_headers();
    return points_status_from_answer(fetch_checkin_status(address, headers));
  } catch (const std::exception&) {
    return points_failure_record();
  }
}

std::string get_balance(const eth::Address& address, const Json& network) {
  try {
    ChainClient client = get_chain_client(network.at("rpc").get<std::string>());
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

const Json& network_entry(const char* name) {
  static const Json kMissing;
  if (NETWORKS == nullptr || !NETWORKS->is_object()) return kMissing;
  auto found = NETWORKS->find(name);
  return found == NETWORKS->end() ? kMissing : *found;
}

void display_wallet_info() {
  const std::vector<PrivateKey> keys = load_private_keys();
  if (keys.empty()) {
    logger.warn("未找到私钥（请在 accounts.txt 或环境变量 PRIVATE_KEY_1..N 中配置）");
    return;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const eth::Address account = account_of(keys[i]).address;
    const std::string address = eth::checksum_address(account);
    logger.loading(fmt::format("正在加载钱包 {}: {}", i + 1, address));
    const std::string sepolia = get_balance(account, network_entry("sepolia"));
    const std::string sova = get_balance(account, network_entry("sova"));
    const PointsStatus points = get_points_and_status(address);
    write_wallet_lines(address, sepolia, sova, points);
    if (i + 1 < keys.size())
      delay(static_cast<double>(
          whole_number(require_setting({"runtime", "delay_info_ms"}), "runtime.delay_info_ms")));
  }
}

}  // namespace tarnwick

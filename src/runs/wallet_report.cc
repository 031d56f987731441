/*
 * Walks the chosen wallets and prints the balances and points of each. The walk loads the keys,
 * settles the selection and then hands one wallet view at a time to a callback; the display
 * callback reads both balances and the points standing before it writes anything. The readers turn
 * a std::exception into a placeholder, so an unreachable node costs a wallet one figure and not
 * the whole report. A failed selection or account derivation is not softened this way and reaches
 * the caller.
 */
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
                                   const CallContext& calls) {
  // Building the headers is inside the try too, so a failure there gives the same record as a
  // failed call.
  try {
    const platform::Headers headers = api_headers(settings, calls.random);
    return points_status_from_answer(fetch_checkin_status(address, headers, settings, calls));
  } catch (const std::exception&) {
    return points_failure_record();
  }
}

std::string get_balance(const eth::Address& address, const NetworkSettings& network,
                        const CallContext& calls) {
  try {
    ChainClient client = open_network_client(network, calls);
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
  write_plain_logged(fmt::format("积分: {} 分\n", points.total_points));
  write_plain_logged(fmt::format("连续打卡: {} 天\n", points.streak));
  write_plain_logged(fmt::format("今日可打卡: {}\n\n", points.can_check_in ? "是" : "否"));
}

void for_each_reported_wallet(RunContext& run, const std::function<void(const WalletView& wallet)>& visit,
                              const std::function<void()>& started) {
  const std::vector<PrivateKey> keys = run.load_keys();
  // Returning before the choice is made means that an empty key list gives this warning even when
  // positions were asked for, and `started` is not called.
  if (keys.empty()) {
    logger.warn("未找到私钥（请在 accounts.txt 或环境变量 PRIVATE_KEY_1..N 中配置）");
    return;
  }
  const WalletSelection chosen = choose_wallets(run, keys);
  // The default `started` is an empty std::function, and calling that would throw.
  if (started) started();
  for_each_wallet(
      run, keys, chosen,
      [&](const PrivateKey&, const WalletView& wallet) {
        visit(wallet);
        // The pause below reads its setting at the moment it is called, so a bad value surfaces
        // there and not before the walk begins.
        return true;
      },
      [&] { delay(static_cast<double>(run.settings().delays.info_ms.get())); }, UnusableKeys::kVisit);
}

void display_wallet_info(RunContext& run) {
  const RunSettings& settings = run.settings();
  for_each_reported_wallet(run, [&](const WalletView& wallet) {
    // get() throws the kept failure for a key without an account, before that wallet's loading
    // line is printed.
    const eth::Address owner = wallet.account().get().address;
    const std::string address = eth::checksum_address(owner);
    logger.loading(fmt::format("正在加载钱包 {}: {}", wallet.position(), address));
    const std::string sepolia = get_balance(owner, settings.chain.sepolia, wallet.calls());
    const std::string sova = get_balance(owner, settings.chain.sova, wallet.calls());
    const PointsStatus points = get_points_and_status(address, settings.points, wallet.calls());
    write_wallet_lines(address, sepolia, sova, points);
  });
}

}  // namespace tarnwick

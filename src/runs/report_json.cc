#include "runs/report_json.h"

#include <fmt/format.h>

#include <exception>

#include "chain/chain_client.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "runs/wallet_report.h"

namespace tarnwick {
namespace {

std::optional<eth::uint256> read_balance(const eth::Address& address, const NetworkSettings& network,
                                         const NetSettings& net, const char* label,
                                         std::vector<std::string>& errors) {
  try {
    ChainClient client = get_chain_client(network.rpc.get(), net);
    return client.get_balance(address);
  } catch (const std::exception& e) {
    errors.push_back(fmt::format("{} 余额读取失败: {}", label, safe_text(e.what())));
    return std::nullopt;
  }
}

std::optional<Json> read_points(const std::string& address, const PointsSettings& settings,
                                const NetSettings& net, std::vector<std::string>& errors) {
  try {
    return fetch_checkin_status(address, api_headers(settings), settings, net);
  } catch (const std::exception& e) {
    errors.push_back(fmt::format("积分查询失败: {}", safe_text(e.what())));
    return std::nullopt;
  }
}

WalletReading read_wallet(const RunSettings& settings, const Checked<eth::Account>& wallet,
                          std::size_t position) {
  WalletReading reading;
  eth::Address account{};
  try {
    account = wallet.get().address;
  } catch (const std::exception& e) {
    reading.errors.push_back(e.what());
    logger.error(e.what());
    return reading;
  }
  const std::string address = eth::checksum_address(account);
  reading.address = address;
  logger.loading(fmt::format("正在加载钱包 {}: {}", position, address));
  reading.sepolia_wei =
      read_balance(account, settings.chain.sepolia, settings.net, "Sepolia", reading.errors);
  reading.sova_wei = read_balance(account, settings.chain.sova, settings.net, "Sova", reading.errors);
  reading.points = read_points(address, settings.points, settings.net, reading.errors);
  PointsStatus points = points_failure_record();
  if (reading.points) {
    points = points_status_from_answer(*reading.points);
    if (points.error) reading.errors.push_back("积分查询失败: 应答中的 streak 或 totalPoints 无效");
  }
  const auto shown = [](const std::optional<eth::uint256>& wei) { return wei ? eth_text(*wei) : "0.0"; };
  write_wallet_lines(address, shown(reading.sepolia_wei), shown(reading.sova_wei), points);
  return reading;
}

Json wei_text(const std::optional<eth::uint256>& wei) { return wei ? Json(eth::to_decimal(*wei)) : Json(); }

}  // namespace

std::vector<WalletReading> read_wallet_report(const RunSettings& settings) {
  std::vector<WalletReading> readings;
  for_each_reported_wallet(settings, [&](const Checked<eth::Account>& account, std::size_t position) {
    readings.push_back(read_wallet(for_wallet(settings, position), account, position));
  });
  return readings;
}

std::string wallet_report_json(const std::vector<WalletReading>& readings) {
  Json array = Json::array();
  for (const WalletReading& reading : readings) {
    std::string error;
    for (const std::string& part : reading.errors) error += (error.empty() ? "" : "；") + part;
    array.push_back(Json{
        {"address", reading.address ? Json(*reading.address) : Json()},
        {"sepolia_wei", wei_text(reading.sepolia_wei)},
        {"sova_wei", wei_text(reading.sova_wei)},
        {"points", reading.points ? *reading.points : Json()},
        {"error", error.empty() ? Json() : Json(error)},
    });
  }
  // A service text that is not UTF-8 must not cost the operator the whole array.
  return array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick

/*
 * Reads balances and points for each wallet of the walk and turns the results into one JSON array.
 * The walk calls read_wallet, which runs the single-value readers one after another; each gives
 * nothing on failure and appends its reason to the wallet's errors, so one dead service leaves the
 * other values intact. Finished readings are gathered under a mutex and sorted by position. The
 * JSON step works from those readings alone and makes no network calls.
 */
#include "runs/report_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "chain/chain_client.h"
#include "chain/open_client.h"
#include "chain/token_balance.h"
#include "console/exact_json.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "runs/wallet_report.h"

namespace tarnwick {
namespace {

std::optional<eth::uint256> read_balance(const eth::Address& address, const NetworkSettings& network,
                                         const CallContext& calls, const char* label,
                                         std::vector<std::string>& errors) {
  try {
    // Opening the client is inside the try too, so a network that cannot be opened becomes this
    // wallet's error text.
    ChainClient client = open_network_client(network, calls);
    return client.get_balance(address);
  } catch (const std::exception& e) {
    errors.push_back(fmt::format("{} 余额读取失败: {}", label, safe_text(e.what())));
    return std::nullopt;
  }
}

std::optional<TokenBalance> read_wbtc(const eth::Address& address, const ChainSettings& chain,
                                      const CallContext& calls, std::vector<std::string>& errors) {
  try {
    // Fetched first, so a token setting that throws ends as a wBTC error before a client is
    // opened.
    const eth::Address token = chain.wbtc.get();
    ChainClient client = open_network_client(chain.sova, calls);
    return read_token_balance(client, token, address);
  } catch (const std::exception& e) {
    errors.push_back(fmt::format("wBTC 余额读取失败: {}", safe_text(e.what())));
    return std::nullopt;
  }
}

std::optional<Json> read_points(const std::string& address, const PointsSettings& settings,
                                const CallContext& calls, std::vector<std::string>& errors) {
  try {
    return fetch_checkin_status(address, api_headers(settings, calls.random), settings, calls);
  } catch (const std::exception& e) {
    errors.push_back(fmt::format("积分查询失败: {}", safe_text(e.what())));
    return std::nullopt;
  }
}

WalletReading read_wallet(const WalletView& wallet, bool with_wbtc) {
  const RunSettings& settings = wallet.settings();
  WalletReading reading;
  reading.position = wallet.position();
  eth::Address account{};
  try {
    account = wallet.account().get().address;
  } catch (const std::exception& e) {
    // Without an account nothing can be queried, so the reading goes back with its position and
    // this error only, its address still unset.
    reading.errors.push_back(e.what());
    logger.error(e.what());
    return reading;
  }
  const std::string address = eth::checksum_address(account);
  reading.address = address;
  logger.loading(fmt::format("正在加载钱包 {}: {}", wallet.position(), address));
  reading.sepolia_wei =
      read_balance(account, settings.chain.sepolia, wallet.calls(), "Sepolia", reading.errors);
  reading.sova_wei = read_balance(account, settings.chain.sova, wallet.calls(), "Sova", reading.errors);
  if (with_wbtc) reading.wbtc = read_wbtc(account, settings.chain, wallet.calls(), reading.errors);
  reading.points = read_points(address, settings.points, wallet.calls(), reading.errors);
  // Starts as the failure record, so a query that threw still gives write_wallet_lines a record to
  // show.
  PointsStatus points = points_failure_record();
  if (reading.points) {
    points = points_status_from_answer(*reading.points);
    // The received answer stays in reading.points, so the JSON can carry both the raw answer and
    // this error.
    if (points.error) reading.errors.emplace_back("积分查询失败: 应答中的 streak 或 totalPoints 无效");
  }
  // Only the written line shows a failed balance as 0.0; the reading keeps it empty, which the
  // JSON gives as null.
  const auto shown = [](const std::optional<eth::uint256>& wei) { return wei ? eth_text(*wei) : "0.0"; };
  write_wallet_lines(address, shown(reading.sepolia_wei), shown(reading.sova_wei), points);
  return reading;
}

// A text and not a JSON number, because many JSON readers hold numbers as doubles, which lose
// exactness above 2^53 wei, about 0.009 ETH.
Json wei_text(const std::optional<eth::uint256>& wei) { return wei ? Json(eth::to_decimal(*wei)) : Json(); }

// Whether the UTF-8 sequence at the start of `rest` is one that a terminal or a text viewer
// acts on although JSON lets it stand raw: DEL, the C1 controls, and the bidirectional
// controls that reorder what is shown (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
// Its length, or 0.
std::size_t display_control_length(std::string_view rest) {
  // Reads without a bounds check: `rest` must not be empty, and the size tests below must come
  // before byte(1) and byte(2) are touched.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (byte(0) == 0x7F) return 1;
  if (rest.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (rest.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (rest.size() < 3 || byte(0) != 0xE2) return 0;
  if (byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
    return 3;
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

// `json` (valid UTF-8, as dump() with replacement gives it) with those characters written as
// \uXXXX. They can only stand inside strings, where the escape means the same character.
std::string with_display_controls_escaped(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    // The loop condition keeps i inside the text, so the view passed here has at least one byte.
    const std::size_t length = display_control_length(std::string_view(json).substr(i));
    if (length == 0) {
      // Going on byte by byte cannot match in the middle of a character: 7F, C2, D8 and E2 are
      // never continuation bytes in valid UTF-8.
      out += json[i++];
      continue;
    }
    // Decoded from the one-, two- or three-byte form.
    const auto b = [&](std::size_t k) {
      return static_cast<unsigned>(static_cast<unsigned char>(json[i + k]));
    };
    const unsigned code = length == 1   ? b(0)
                          : length == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                                        : ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    out += fmt::format("\\u{:04x}", code);
    i += length;
  }
  return out;
}

}  // namespace

std::vector<WalletReading> read_wallet_report(RunContext& run, bool with_wbtc,
                                              const std::function<void()>& started) {
  // Wallets read at once end in any order; the report keeps the order of the keys.
  std::mutex reading;
  std::vector<WalletReading> readings;
  for_each_reported_wallet(
      run,
      [&](const WalletView& wallet) {
        // Read before the lock is taken, so wallets worked at once wait for each other only while
        // appending, not during network calls.
        WalletReading one = read_wallet(wallet, with_wbtc);
        const std::lock_guard<std::mutex> lock(reading);
        readings.push_back(std::move(one));
      },
      started);
  std::stable_sort(readings.begin(), readings.end(),
                   [](const WalletReading& a, const WalletReading& b) { return a.position < b.position; });
  return readings;
}

std::string error_text(const WalletReading& reading) {
  // No errors join to an empty text, which wallet_report_json takes as its sign to write null.
  return fmt::format("{}", fmt::join(reading.errors, "；"));
}

// The display controls are escaped in the dumped text, not in the strings beforehand, where the
// dump would double the backslash of each escape.
std::string wallet_report_json(const std::vector<WalletReading>& readings) {
  Json array = Json::array();
  for (const WalletReading& reading : readings) {
    const std::string error = error_text(reading);
    array.push_back(Json{
        {"address", reading.address ? Json(*reading.address) : Json()},
        {"sepolia_wei", wei_text(reading.sepolia_wei)},
        {"sova_wei", wei_text(reading.sova_wei)},
        {"points", reading.points ? *reading.points : Json()},
        {"error", error.empty() ? Json() : Json(error)},
    });
  }
  // A service text that is not UTF-8 must not cost the operator the whole array.
  return with_display_controls_escaped(dump_exact(array, 2, Json::error_handler_t::replace)) + "\n";
}

}  // namespace tarnwick

// What the chain actions take from the settings: each network's endpoint, chain id and
// contracts, and the receipt wait's limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/json_fwd.h"
#include "eth/bytes.h"
#include "text/checked.h"

namespace tarnwick {

/// How a network's transactions are priced and signed.
enum class TxType {
  kLegacy,   ///< one gas price, paid whole (EIP-155)
  kEip1559,  ///< type 2: a tip and a fee cap; the block's base fee and the tip are paid
};

/// One network's settings.
struct NetworkSettings {
  /// The network's name under networks ("sepolia"): how the run's records name the chain.
  std::string name;
  /// networks.<name>.rpc as text.
  Checked<std::string> rpc;
  /// networks.<name>.rpc_fallbacks: the endpoints a call moves on to, in order, when one
  /// keeps failing transiently.
  Checked<std::vector<std::string>> rpc_fallbacks{std::vector<std::string>{}};
  /// networks.<name>.chain_id when set: the only chain its transactions may be signed for.
  Checked<std::optional<std::uint64_t>> chain_id;
  /// The setting that names the chain id, for the failure when a node answers another.
  std::string chain_id_setting;
  /// networks.<name>.max_gas_price_gwei when set: the highest gas price to sign with.
  Checked<std::optional<double>> max_gas_price_gwei;
  std::string max_gas_price_setting;
  /// networks.<name>.tx_type: "legacy" (the default) or "eip1559"; anything else refuses
  /// start-up, so it is always usable here.
  TxType tx_type = TxType::kLegacy;
  std::string tx_type_setting;
};

/// The settings every chain action shares.
struct ChainSettings {
  NetworkSettings sepolia;
  NetworkSettings sova;
  /// The contract addresses networks.sepolia.bridge, networks.sova.wbtc and
  /// networks.sova.deposit (see contract_address).
  Checked<eth::Address> bridge;
  Checked<eth::Address> wbtc;
  Checked<eth::Address> deposit;
  /// The receipt wait's overall limit: runtime.receipt_timeout_s when set, else 180 seconds.
  Checked<std::chrono::milliseconds> receipt_timeout;
  /// runtime.max_fee_eth when set: the most one transaction may cost, gas limit × price.
  Checked<std::optional<double>> max_fee_eth;
  /// runtime.batch_reads: the reads before each send go to the node as one JSON-RPC batch.
  bool batch_reads = false;
};

/// The network's name as lines show it: its first letter in capitals ("Sepolia", "Sova").
std::string network_label(std::string_view name);

/// A contract address in the settings that cannot be sent to; what() names the setting.
class AddressSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The contract address `value` held by the setting `name`. Fails with a
/// message naming the setting when the value is no text, and with AddressSettingError when it
/// is no address (a placeholder left in the settings) or the zero address, so nothing is ever
/// sent to such a contract.
eth::Address contract_address(const Json& value, std::string_view name);

}  // namespace tarnwick

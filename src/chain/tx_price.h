// The price a transaction is signed with, by its type: one gas price (legacy), or a tip and a
// fee cap over the block's base fee (type 2); how the node is asked for it, and the signature
// of each type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "chain/chain_client.h"
#include "chain/network_settings.h"
#include "chain/read_batch.h"
#include "eth/account.h"
#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick {

/// The fees of one transaction.
struct TransactionPrice {
  TxType type = TxType::kLegacy;
  /// The most one unit of gas may cost: a legacy transaction's gas price, a type-2
  /// transaction's fee cap (maxFeePerGas). What the fee bounds judge.
  eth::uint256 max_price = 0;
  /// Type 2: the tip (maxPriorityFeePerGas), and the latest base fee the cap was made for.
  eth::uint256 tip = 0;
  eth::uint256 base_fee = 0;
  /// Raised to the least a replacement has to pay.
  bool raised = false;

  /// What a unit of gas is expected to cost: a legacy transaction's whole price, a type-2
  /// transaction's base fee and tip (never above its cap).
  eth::uint256 expected_price() const;
};

/// The least a replacement may pay: above both fees of the transaction it takes the place of
/// (a legacy transaction's gas price counts as both its tip and its cap).
struct PriceFloor {
  eth::uint256 max_price;
  eth::uint256 tip;
};

/// 12.5 % above `max_price` and `tip`, rounded up: more than the 10 % rise that geth's pool,
/// and the pools that follow it, want of a transaction replacing another at its nonce.
PriceFloor replacement_floor(const eth::uint256& max_price, const eth::uint256& tip);

/// `price` raised to `floor` where it is below it: a legacy price to the floor's; a type-2
/// tip to the floor's tip, and its cap to the floor's or to twice the base fee and the raised
/// tip, whichever is higher. `raised` says whether anything changed.
TransactionPrice raised_to(TransactionPrice price, const PriceFloor& floor);

/// The price the node asks now for a transaction of `type`, raised_to `floor` when given:
/// eth_gasPrice for legacy; for type 2 the latest base fee and a tip
/// (read_fee_market), the cap twice the base fee and the tip (choose_eip1559_fees). Fails, before
/// anything is signed, on a node whose blocks have no base fee, with a line that names
/// `tx_type_setting`. The reads `batch` holds are taken from it (see read_result). Ctrl+C
/// breaks every read.
TransactionPrice ask_price(ChainClient& client, TxType type, std::string_view tx_type_setting,
                           const std::optional<PriceFloor>& floor = std::nullopt,
                           const ReadBatch* batch = nullptr);

/// The request's fee members as the price's type has them: gasPrice, or maxFeePerGas and
/// maxPriorityFeePerGas (no gasPrice: a node takes a request with both kinds for a fault).
void set_fee_fields(CallRequest& request, const TransactionPrice& price);

/// The fields of a transaction besides its fees.
struct TransactionFields {
  eth::uint256 nonce;
  eth::uint256 gas;
  eth::Address to;
  eth::uint256 value;
  eth::Bytes data;
  std::uint64_t chain_id;
};

/// The raw transaction signed as its price's type says: EIP-155 legacy, or EIP-1559 type 2.
/// Throws eth::Error for a secret that is no key.
eth::Bytes sign_priced(const TransactionPrice& price, const TransactionFields& fields,
                       const eth::SecretKey& secret);

}  // namespace tarnwick

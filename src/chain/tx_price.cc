/*
 * Prices a transaction in steps: the node's own price is read, lifted to a floor if the caller
 * gives one, and then written into a call request or signed. A TransactionPrice carries its type
 * through these steps, and each of them branches on it: legacy pays by max_price alone, type 2
 * also has a tip and a base fee. The sums and the raise are computed in 512 bits and clipped to
 * 256, so a huge fee stays at the maximum and does not wrap to a small one.
 */
#include "chain/tx_price.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <variant>

#include "chain/fee_reads.h"
#include "chain/fees.h"
#include "chain/units.h"
#include "eth/transaction.h"

namespace tarnwick {
namespace {

using boost::multiprecision::uint512_t;

// ⌈value × 9 / 8⌉, saturated at the top of 256 bits (no node holds such a fee; no replacement
// could pay it either, and the fee bound then stops it).
eth::uint256 raised_by_an_eighth(const eth::uint256& value) {
  // Adding 7 before the division rounds up: 80 gives 727 / 8 = 90, 9 gives 88 / 8 = 11, and even 1
  // rises to 2. Zero stays zero.
  const uint512_t raised = (static_cast<uint512_t>(value) * 9 + 7) / 8;
  const uint512_t top = static_cast<uint512_t>(std::numeric_limits<eth::uint256>::max());
  return static_cast<eth::uint256>(std::min(raised, top));
}

eth::uint256 saturated_sum(const eth::uint256& a, const eth::uint256& b) {
  const uint512_t sum = static_cast<uint512_t>(a) + static_cast<uint512_t>(b);
  return static_cast<eth::uint256>(
      std::min(sum, static_cast<uint512_t>(std::numeric_limits<eth::uint256>::max())));
}

std::string no_price(NoEip1559Fees why, std::string_view tx_type_setting) {
  if (why == NoEip1559Fees::kNoBaseFee)
    return fmt::format(
        "节点不支持 EIP-1559（最新区块没有 baseFeePerGas），请把配置项 {} 设为 \"legacy\"，交易未签名",
        tx_type_setting);
  return "节点给出的基础费用与小费使最高燃料价格超出 256 位，交易未签名";
}

TransactionPrice asked_price(ChainClient& client, TxType type, std::string_view tx_type_setting,
                             const ReadBatch* batch) {
  if (type == TxType::kLegacy) {
    const RpcCall price = gas_price_call();
    // The tip and base fee keep their zeros, and raised_to leaves a legacy tip alone, so only
    // max_price can mark such a price as raised.
    return {.type = TxType::kLegacy,
            .max_price = quantity_result(price.method, read_result(client, batch, price))};
  }
  const auto chosen = choose_eip1559_fees(read_fee_market(client, batch));
  if (const auto* none = std::get_if<NoEip1559Fees>(&chosen))
    throw std::runtime_error(no_price(*none, tx_type_setting));
  const Eip1559Fees& fees = std::get<Eip1559Fees>(chosen);
  return {.type = TxType::kEip1559,
          .max_price = fees.max_fee_per_gas,
          .tip = fees.max_priority_fee_per_gas,
          .base_fee = fees.base_fee};
}

}  // namespace

eth::uint256 TransactionPrice::expected_price() const {
  if (type == TxType::kLegacy) return max_price;
  // Base fee 30 and tip 2 give 32 under a cap of 62, but 31 under a cap of 31. A sum that wrapped
  // would be small and win this minimum, which is why it saturates.
  return std::min(saturated_sum(base_fee, tip), max_price);
}

PriceFloor replacement_floor(const eth::uint256& max_price, const eth::uint256& tip) {
  return {raised_by_an_eighth(max_price), raised_by_an_eighth(tip)};
}

TransactionPrice raised_to(TransactionPrice price, const PriceFloor& floor) {
  const TransactionPrice asked = price;
  if (price.type == TxType::kLegacy) {
    price.max_price = std::max(price.max_price, floor.max_price);
  } else {
    // The raised tip keeps the cap's rule (twice the base fee on top of it), and the cap never
    // falls below the floor's either: a pool wants both raised.
    price.tip = std::max(price.tip, floor.tip);
    // Uses the tip raised just above, so the order matters. With base fee 10, tip 2 and cap 22, a
    // floor of cap 27 and tip 4 gives a tip of 4, a sum of 24 here, and a final cap of 27.
    const eth::uint256 cap = saturated_sum(saturated_sum(price.base_fee, price.base_fee), price.tip);
    price.max_price = std::max({price.max_price, cap, floor.max_price});
  }
  // A price that was already marked raised stays so, even when this floor changes nothing.
  price.raised = price.raised || price.max_price != asked.max_price || price.tip != asked.tip;
  return price;
}

TransactionPrice ask_price(ChainClient& client, TxType type, std::string_view tx_type_setting,
                           const std::optional<PriceFloor>& floor, const ReadBatch* batch) {
  const TransactionPrice asked = asked_price(client, type, tx_type_setting, batch);
  return floor ? raised_to(asked, *floor) : asked;
}

void set_fee_fields(CallRequest& request, const TransactionPrice& price) {
  if (price.type == TxType::kLegacy) {
    request.gas_price = price.max_price;
    return;
  }
  request.max_fee_per_gas = price.max_price;
  request.max_priority_fee_per_gas = price.tip;
}

eth::Bytes sign_priced(const TransactionPrice& price, const TransactionFields& fields,
                       const eth::SecretKey& secret) {
  // Both initialisers are positional and their orders differ: legacy starts with the nonce and
  // ends with the chain id, type 2 starts with the chain id and puts the tip before the cap. Tip
  // and cap share one type, so swapping them would still compile.
  if (price.type == TxType::kLegacy)
    return eth::sign_legacy(
        {fields.nonce, price.max_price, fields.gas, fields.to, fields.value, fields.data, fields.chain_id},
        secret);
  return eth::sign_eip1559({fields.chain_id, fields.nonce, price.tip, price.max_price, fields.gas, fields.to,
                            fields.value, fields.data},
                           secret);
}

}  // namespace tarnwick

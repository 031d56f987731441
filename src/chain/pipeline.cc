#include "chain/pipeline.h"

#include <fmt/format.h>

#include "chain/receipt_wait.h"
#include "console/logger.h"
#include "eth/transaction.h"

namespace tarnwick {

std::string send_transaction(ChainClient& client, const eth::Account& sender, const ContractCall& call,
                             std::optional<eth::uint256> value, std::uint64_t gas_fallback, bool announce,
                             const Checked<std::chrono::milliseconds>& receipt_limit) {
  // A bad limit in the settings must show before anything is sent, not after.
  const std::chrono::milliseconds limit = receipt_limit.get();
  const eth::Bytes data = eth::encode_call(call.signature, call.args);

  // Asked anew for every transaction: a remembered nonce or price goes stale the moment
  // another sender (or another run of this program) touches the account or the chain.
  CallRequest request;
  request.from = sender.address;
  request.to = call.contract;
  request.data = data;
  request.value = value;
  request.nonce = client.get_transaction_count(sender.address);
  request.gas_price = client.gas_price();
  request.chain_id = client.chain_id();

  eth::uint256 gas = gas_fallback;
  try {
    gas = client.estimate_gas(request);
  } catch (const std::exception&) {
    // A call that would revert, or a node that cannot estimate: the caller's fallback is
    // enough for its own contract. Ctrl+C is no std::exception and goes on up.
  }

  const eth::LegacyTransaction transaction{
      *request.nonce, *request.gas_price, gas, call.contract, value.value_or(0), data, *request.chain_id};
  const std::string hash = client.send_raw_transaction(eth::sign_legacy(transaction, sender.secret));
  if (announce) logger.loading(fmt::format("交易已发送: {}", hash));
  wait_for_receipt(client, hash, limit);
  return hash;
}

}  // namespace tarnwick

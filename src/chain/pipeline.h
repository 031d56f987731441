// The one way every transaction is formed, priced, signed, sent and waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "eth/abi.h"
#include "eth/account.h"
#include "settings/checked.h"

namespace tarnwick {

/// A contract function call: the contract, the canonical signature, the arguments.
struct ContractCall {
  eth::Address contract;
  std::string signature;
  std::vector<eth::AbiValue> args;
};

/// Nonce, gas price, chain id (asked anew for every transaction), estimate (else
/// `gas_fallback`, on any failure but Ctrl+C), local EIP-155 signature, send, the loading
/// line "交易已发送: {hash}" when `announce`, then the receipt wait of `receipt_limit` (a bad
/// limit fails before anything is sent). Returns the hash text. A receipt whose status is 0
/// (reverted) is a failure naming the hash. Every other step's failure travels out
/// unchanged; Ctrl+C breaks every wait with platform::Interrupted.
std::string send_transaction(ChainClient& client, const eth::Account& sender, const ContractCall& call,
                             std::optional<eth::uint256> value, std::uint64_t gas_fallback, bool announce,
                             const Checked<std::chrono::milliseconds>& receipt_limit);

}  // namespace tarnwick

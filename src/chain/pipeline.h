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

namespace tarnwick {

/// A contract function call: the contract, the canonical signature, the arguments.
struct ContractCall {
  eth::Address contract;
  std::string signature;
  std::vector<eth::AbiValue> args;
};

/// Nonce, gas price, chain id (asked anew for every transaction), estimate (else
/// `gas_fallback`, on any failure but Ctrl+C), local EIP-155 signature, send, the loading
/// line "交易已发送: {hash}" when `announce`, then the receipt wait. Returns the hash text.
/// A receipt whose status is 0 (reverted) is a failure naming the hash. Every other step's
/// failure travels out unchanged; Ctrl+C breaks every wait with platform::Interrupted.
std::string send_transaction(ChainClient& client, const eth::Account& sender, const ContractCall& call,
                             std::optional<eth::uint256> value, std::uint64_t gas_fallback, bool announce);

/// The receipt wait's overall limit: runtime.receipt_timeout_s when set (seconds, fractions
/// allowed; fails unless a finite number >= 0), else 180 seconds.
std::chrono::milliseconds receipt_timeout();

/// Asks for the receipt of `hash` at once, then at growing intervals up to 2 s between
/// queries, until it comes or `limit` has passed (a failure). A reverted receipt (status 0 in
/// any plain form: "0x0", "0x00", "0", 0) is a failure "交易已回滚: {hash}"; any other status,
/// unreadable ones included, counts as mined. A receipt naming another transaction's hash is
/// no answer yet, and the wait goes on. A failed query ends the wait at once.
Json wait_for_receipt(ChainClient& client, const std::string& hash, std::chrono::milliseconds limit);

}  // namespace tarnwick

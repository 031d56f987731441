// Waiting for a sent transaction to be mined, and judging its receipt.
#pragma once

#include <chrono>
#include <string>

#include "chain/chain_client.h"
#include "console/json_fwd.h"

namespace tarnwick {

/// Asks for the receipt of `hash` at once, then again after 0.1, 0.25 and 1 ms, then after
/// 8 and 32 ms, then every 125 ms while the wait is under 30 s old, the pause then doubling
/// on up to 2 s; no pause outlasts what is left of `limit`. The receipt, or a failure once
/// `limit` has passed. A reverted receipt (status 0 in any plain form: "0x0", "0x00", "0",
/// 0) is a failure "交易已回滚: {hash}"; any other status, unreadable ones included, counts
/// as mined. A receipt naming another transaction's hash is no answer yet, and the wait goes
/// on. A failed query ends the wait at once.
Json wait_for_receipt(ChainClient& client, const std::string& hash, std::chrono::milliseconds limit);

}  // namespace tarnwick

// What a stop leaves unsettled: the transactions sent whose receipt wait it broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "chain/chain_run.h"
#include "eth/bytes.h"

namespace tarnwick {

/// For each transaction in flight in `chain` (its wait broken by a stop), in wallet order, the
/// warn line "未确认: {position} {address}: 交易已发送，运行中止时尚未确认: {hash}，它仍可能上链"
/// (`position_of` gives the sender's place, or nothing: the line then has none), then the warn
/// line "未确认: {n} 笔交易". Nothing when none is in flight. Returns how many there were.
std::int64_t report_in_flight(
    const ChainRun& chain, const std::function<std::optional<std::size_t>(const eth::Address&)>& position_of);

}  // namespace tarnwick

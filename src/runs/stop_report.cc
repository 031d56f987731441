/*
 * Turns the transactions a stop left in flight into warn lines sorted by wallet position, then
 * passes their number to report_unconfirmed and back to the caller.
 */
#include "runs/stop_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "console/logger.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "runs/runner.h"

namespace tarnwick {

std::int64_t report_in_flight(
    const ChainRun& chain,
    const std::function<std::optional<std::size_t>(const eth::Address&)>& position_of) {
  std::vector<std::pair<std::optional<std::size_t>, InFlightTransaction>> flying;
  // The sender is read before emplace_back moves the transaction into the pair, so position_of
  // sees it intact.
  for (InFlightTransaction& transaction : chain.in_flight.list())
    flying.emplace_back(position_of(transaction.sender), std::move(transaction));
  // A sender without a position sorts as 0, ahead of places counted from 1; equal places keep the
  // order list() gave.
  std::stable_sort(flying.begin(), flying.end(),
                   [](const auto& a, const auto& b) { return a.first.value_or(0) < b.first.value_or(0); });
  for (const auto& [position, transaction] : flying) {
    const std::string place = position ? fmt::format("{} ", *position) : "";
    logger.warn(fmt::format("未确认: {}{}: 交易已发送，运行中止时尚未确认: {}，它仍可能上链", place,
                            eth::checksum_address(transaction.sender),
                            eth::to_hex_prefixed(transaction.hash)));
  }
  const auto count = static_cast<std::int64_t>(flying.size());
  report_unconfirmed(count);
  return count;
}

}  // namespace tarnwick

// The replace command: one wallet's waiting transaction replaced at its nonce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runs/run_context.h"
#include "runs/runner.h"

namespace tarnwick {

/// What a replacement did, or the usage problem that kept it from starting (a position
/// beyond the wallets there are).
struct ReplacementOutcome {
  RunCounts counts;
  bool no_wallets = false;
  std::optional<std::string> usage_problem;
};

/// Replaces the transaction at `nonce` of wallet `position` (from 1, as in "处理钱包 k/n") on
/// network `network` ("sepolia", "sova") with replace_transaction, and writes the lines a run
/// ends with ("失败: 1 笔交易", "未确认: 1 笔交易", the wallet's line). No key at all: the error
/// line "未找到任何私钥". Ctrl+C travels out.
ReplacementOutcome replace_waiting(RunContext& run, std::size_t position, const std::string& network,
                                   std::uint64_t nonce);

}  // namespace tarnwick

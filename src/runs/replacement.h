// The replace command: one wallet's waiting transaction replaced at its nonce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runs/run_context.h"
#include "runs/runner.h"

namespace tarnwick {

/// Replaces the transaction at `nonce` of wallet `position` (from 1, as in "处理钱包 k/n") on
/// network `network` ("sepolia", "sova") with replace_transaction, the wallet visited as every
/// walk visits it (its proxy line, its key's fault), and writes the lines a run ends with
/// ("失败: 1 笔交易", "未确认: 1 笔交易", the wallet's line). No key at all: the error line
/// "未找到任何私钥" and nothing counted. A position beyond the keys is a SelectionError. Ctrl+C
/// travels out once what is outstanding is said.
RunCounts replace_waiting(RunContext& run, std::size_t position, const std::string& network,
                          std::uint64_t nonce);

}  // namespace tarnwick

// The frame of an action that is one contract call from the wallet itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chain/chain_view.h"
#include "chain/network_settings.h"
#include "chain/pipeline.h"
#include "eth/account.h"
#include "text/checked.h"

namespace tarnwick {

/// The call an action sends, and the value that goes with it.
struct ActionCall {
  ContractCall call;
  std::optional<eth::uint256> value;
};

/// What sets one action apart: its name in the log lines ("桥接"), the network it runs on,
/// the info line it starts with, the gas used when the estimate fails, and how its call is
/// formed for the wallet; for a replacement, what it fixes of the send, found on the open
/// client before the call is formed (it may fail the action).
struct ContractAction {
  std::string_view name;
  const NetworkSettings& network;
  std::string intro;
  std::uint64_t gas_fallback = 0;
  std::function<ActionCall(const eth::Account&)> form;
  std::function<SendOverrides(ChainClient&, const eth::Account&)> prepare = {};
};

/// Opens the network's client, takes the wallet's account, writes the intro and
/// "钱包: {address}", prepares (when the action does), forms and sends the call (announced), writes
/// "{name}成功！TX: {hash}" and returns the hash. Any failure, a wallet without an account included (its kept
/// failure), writes "{name}失败: {message}" and goes on out; a TransactionUnconfirmed writes its warning
/// instead.
std::optional<eth::Hash> run_contract_action(const ChainSettings& settings, const ChainView& chain,
                                             const Checked<eth::Account>& wallet,
                                             const ContractAction& action);

}  // namespace tarnwick

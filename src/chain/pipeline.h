// The one way every transaction is formed, priced, signed, sent and waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "chain/chain_run.h"
#include "chain/network_settings.h"
#include "chain/sent_wait.h"
#include "chain/tx_price.h"
#include "eth/abi.h"
#include "eth/account.h"
#include "text/checked.h"

namespace tarnwick {

/// A contract function call: the contract, the canonical signature, the arguments; the state
/// its gas is estimated against, and what of an allowance it spends once mined. An empty
/// signature is no call: a plain transfer to `contract`, without data.
struct ContractCall {
  eth::Address contract;
  std::string signature;
  std::vector<eth::AbiValue> args;
  BlockState estimate_at = BlockState::kLatest;
  std::optional<AllowanceUse> spends = std::nullopt;
};

/// Whether a send writes its line "交易已发送: {hash}"; an approval, a step on the way to the
/// action the operator asked for, does not.
enum class SentLine { kWrite, kOmit };

/// "演练合计: {n} 笔交易，数额 {value} ETH，燃料费 ≈ {fee} ETH（未签名，未发送）".
std::string dry_run_total(const DryRun& dry_run);

/// What bounds one transaction: the receipt wait's limit and the fees it may be signed with.
struct TransactionRules {
  Checked<std::chrono::milliseconds> receipt_limit;
  /// The highest gas price, in gwei, and the setting that names it; none: no bound.
  Checked<std::optional<double>> max_gas_price_gwei;
  std::string max_gas_price_setting;
  /// The highest gas × gas price of one transaction, in ETH; none: no bound.
  Checked<std::optional<double>> max_fee_eth;
  /// How the network's transactions are priced and signed, and the setting that says so.
  TxType tx_type = TxType::kLegacy;
  std::string tx_type_setting;
  /// runtime.batch_reads: the reads before a send go to the node as one batch.
  bool batch_reads = false;
};

/// What a replacement fixes of its transaction: the nonce it takes the place at, and the
/// least it must pay there. Nothing set: an ordinary transaction.
struct SendOverrides {
  std::optional<eth::uint256> nonce;
  std::optional<PriceFloor> floor;
};

/// The bounds of a transaction on `network`.
TransactionRules transaction_rules(const ChainSettings& settings, const NetworkSettings& network);

/// Nonce (`overrides`' when set, else the node's pending count, or one more than the last nonce
/// `run` sent from the wallet on the client's chain when that is larger; 2^64 − 1 and above
/// fail, nothing signed), the price as the network's type has it (legacy: eth_gasPrice; type
/// 2: the latest base fee and a tip, see ask_price) raised to `overrides`' floor (above
/// `rules`' cap, the legacy price or the type-2 cap: a failure, nothing signed), chain id
/// (asked anew for every transaction), estimate with those fee fields (else `gas_fallback`, on
/// any failure but Ctrl+C); with `rules`' batch_reads these reads go as one JSON-RPC batch
/// (see ReadBatch: the estimate without the fee fields, the chain id only of an endpoint that
/// has not answered it in this run), each answer judged in the same order and failing as its
/// own request would; the fee bound (gas × the highest price), the local signature of
/// that type, send, the journal's record (see SentJournal), the loading line "交易已发送: {hash}" when
/// `sent_line` is kWrite (for a send whose answer was lost, "交易已发送（节点应答丢失）: {hash}" either way),
/// then wait_for_sent (a bad limit fails before anything is sent). Returns the transaction's hash. The
/// transaction sent is noted in `run`: its bytes, its nonce as the sender's last (unless a replacement's is
/// below it). A refused send, and every failure before it, travels out unchanged; after the send, each
/// failure is a SentTransactionError (TransactionUnconfirmed for one that may still land),
/// and a stop during the wait an UnconfirmedStop. Ctrl+C breaks every wait with
/// platform::Interrupted.
///
/// In a dry run (`run.dry_run()`), everything up to the fee bound is done, then the info line
/// "将发送: {to} 数额 {value} 燃料 {gas} × {price} gwei ≈ {fee} ETH" is written (for type 2:
/// "… 燃料 {gas} × (基础费用 {base} + 小费 {tip}) gwei ≈ {fee} ETH（最高 {cap} gwei，{max} ETH）")
/// and the transaction counted in the dry run's tally at its expected fee; nothing is signed or
/// sent, and there is no hash.
std::optional<eth::Hash> send_transaction(ChainClient& client, ChainRun& run, const eth::Account& sender,
                                          const ContractCall& call, std::optional<eth::uint256> value,
                                          std::uint64_t gas_fallback, SentLine sent_line,
                                          const TransactionRules& rules, const SendOverrides& overrides = {});

}  // namespace tarnwick

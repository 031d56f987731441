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
#include "chain/tx_price.h"
#include "eth/abi.h"
#include "eth/account.h"
#include "settings/checked.h"

namespace tarnwick {

/// A contract function call: the contract, the canonical signature, the arguments. An empty
/// signature is no call: a plain transfer to `contract`, without data.
struct ContractCall {
  eth::Address contract;
  std::string signature;
  std::vector<eth::AbiValue> args;
};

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
};

/// What a replacement fixes of its transaction: the nonce it takes the place at, and the
/// least it must pay there. Nothing set: an ordinary transaction.
struct SendOverrides {
  std::optional<eth::uint256> nonce;
  std::optional<PriceFloor> floor;
};

/// The bounds of a transaction on `network`.
TransactionRules transaction_rules(const ChainSettings& settings, const NetworkSettings& network);

/// A transaction that went out (it has a hash) and then did not succeed: mined and reverted,
/// or its receipt could not be read. It must not be followed by another try of the same step.
class SentTransactionError : public std::runtime_error {
 public:
  SentTransactionError(const std::string& message, const eth::Hash& hash)
      : std::runtime_error(message), hash_(hash) {}
  const eth::Hash& hash() const { return hash_; }

 private:
  eth::Hash hash_;
};

/// Sent, but its fate is unknown: the receipt wait ran out, or the node stopped answering the
/// receipt queries. The transaction may still be mined, so it is neither a success nor a
/// failure. what() is the wait's own message; warning() the line a run shows.
class TransactionUnconfirmed : public SentTransactionError {
 public:
  TransactionUnconfirmed(const std::string& message, const eth::Hash& hash, std::chrono::milliseconds waited,
                         bool foreign_receipt, bool query_failed = false);
  std::string warning() const;

 private:
  std::chrono::milliseconds waited_;
  bool foreign_receipt_;
  bool query_failed_;
};

/// Nonce (`overrides`' when set), the price as the network's type has it (legacy: eth_gasPrice;
/// type 2: the latest base fee and a tip, see ask_price), raised to `overrides`' floor; a price
/// above `rules`' cap is a failure and nothing is signed. Then the chain id (asked anew for
/// every transaction), the estimate with those fee fields (else `gas_fallback`, on any failure
/// but Ctrl+C), the fee bound (gas × the highest price), the local signature of that type,
/// send, the loading line "交易已发送: {hash}" when `announce`, then the receipt wait (a bad
/// limit fails before anything is sent). Returns the
/// transaction's hash. Bytes identical to a transaction `run` sent earlier to the same endpoint
/// and has not yet seen mined are not sent again: that transaction is waited for instead. The
/// nonce sent is noted in `run` as the sender's last on the client's chain. After the send, a
/// revert is a SentTransactionError, and a wait that runs out or a receipt query that fails a
/// TransactionUnconfirmed; every earlier failure travels out unchanged. Ctrl+C breaks every
/// wait with platform::Interrupted.
///
/// In a dry run (`run.dry_run()`), everything up to the fee bound is done, then the info line
/// "将发送: {to} 数额 {value} 燃料 {gas} × {price} gwei ≈ {fee} ETH" is written (for type 2:
/// "… 燃料 {gas} × (基础费用 {base} + 小费 {tip}) gwei ≈ {fee} ETH（最高 {cap} gwei，{max} ETH）")
/// and the transaction counted in the dry run's tally at its expected fee; nothing is signed or
/// sent, and there is no hash.
std::optional<eth::Hash> send_transaction(ChainClient& client, ChainRun& run, const eth::Account& sender,
                                          const ContractCall& call, std::optional<eth::uint256> value,
                                          std::uint64_t gas_fallback, bool announce,
                                          const TransactionRules& rules, const SendOverrides& overrides = {});

}  // namespace tarnwick

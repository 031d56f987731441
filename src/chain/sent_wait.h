// What comes of a transaction once it went out: waiting for it on the endpoints that may hold
// it, and the outcomes that are not a plain success.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "chain/chain_client.h"
#include "chain/chain_run.h"
#include "eth/bytes.h"
#include "eth/uint256.h"
#include "platform/interrupt.h"

namespace tarnwick {

/// A transaction that went out (it has a hash) and then did not succeed: mined and reverted,
/// its receipt could not be read, or no endpoint ever held it. It must not be followed by
/// another try of the same step.
class SentTransactionError : public std::runtime_error {
 public:
  SentTransactionError(const std::string& message, const eth::Hash& hash)
      : std::runtime_error(message), hash_(hash) {}
  const eth::Hash& hash() const { return hash_; }

 private:
  eth::Hash hash_;
};

/// Why a sent transaction is left unconfirmed.
enum class UnconfirmedWhy {
  kRanOut,          // the receipt wait ran out
  kForeignReceipt,  // it ran out, and the node answered with another transaction's receipt
  kQueryFailed,     // the node stopped answering the receipt queries
  kStopped,         // a stop signal broke the wait
};

/// Sent, but its fate is unknown. The transaction may still be mined, so it is neither a
/// success nor a failure. what() is the wait's own message; warning() the line a run shows.
class TransactionUnconfirmed : public SentTransactionError {
 public:
  TransactionUnconfirmed(const std::string& message, const eth::Hash& hash, std::chrono::milliseconds waited,
                         UnconfirmedWhy why);
  /// "交易已发送但尚未确认（等待 {s} 秒）: {hash}，它仍可能上链", with why the wait ended when
  /// that is more than its running out.
  std::string warning() const;

 private:
  std::chrono::milliseconds waited_;
  UnconfirmedWhy why_;
};

/// A stop that broke the receipt wait of transaction `hash`, whose unconfirmed line is
/// written already. An Interrupted like any other, for whoever takes the stop; a run that
/// counts what is outstanding counts this one too.
struct UnconfirmedStop : platform::Interrupted {
  eth::Hash hash;
  /// How many receipt waits the stop broke, each with its line written: more than one when
  /// several wallets were worked at once (`hash` is then one of them).
  std::int64_t transactions = 1;
};

/// A transaction that went out: its hash, its sender and nonce, and whether the node's answer
/// to the send was lost.
struct SentStep {
  eth::Hash hash;
  eth::Address sender;
  eth::uint256 nonce;
  bool answer_lost = false;
};

/// Waits up to `limit` for `step`'s receipt. The endpoint in use is asked through the client
/// (its retries and fallbacks); so are, once each round, the chain's other endpoints that
/// were given the bytes, or after a lost answer every endpoint of the chain, which is then
/// also asked (eth_getTransactionByHash) whether it holds the transaction until one does.
/// Mined: settled in `run`, and a revert is a SentTransactionError. Still not mined at the end:
/// TransactionUnconfirmed, unless the answer was lost and every endpoint said at its last
/// asking that it knows no such transaction: then it is settled, its nonce released, and the
/// SentTransactionError "节点未收到交易: {hash}". A failed query of the endpoint in use ends
/// the wait as TransactionUnconfirmed. A stop writes the unconfirmed line and travels on as
/// UnconfirmedStop. `on_waiting`, when given, runs once when the receipt has been missing for
/// a second or the wait ends without it (never for a transaction mined within that second).
void wait_for_sent(ChainClient& client, ChainRun& run, const SentStep& step, std::chrono::milliseconds limit,
                   const std::function<void()>& on_waiting = {});

}  // namespace tarnwick

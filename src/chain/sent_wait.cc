#include "chain/sent_wait.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "chain/receipt_wait.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/hex.h"

namespace tarnwick {
namespace {

// Asks the endpoints that may hold a sent transaction for its receipt, one round at a time,
// and after a lost answer also whether they hold it at all.
class SentWatch {
 public:
  SentWatch(ChainClient& client, const SentTransactions& sent, const SentStep& step)
      : client_(client), sent_(sent), hash_(step.hash), lost_(step.answer_lost), held_(!step.answer_lost) {}

  std::optional<Json> ask() {
    // The endpoint in use, through the client's retries and fallbacks: its failure ends the wait.
    if (std::optional<Json> receipt = client_.get_transaction_receipt(hash_)) return receipt;
    const std::string in_use = client_.rpc_url();
    if (!held_) note(in_use, [&] { return client_.holds_transaction_at(in_use, hash_); });
    for (const std::string& endpoint : others(in_use)) {
      try {
        if (std::optional<Json> receipt = client_.get_transaction_receipt_at(endpoint, hash_)) return receipt;
      } catch (const std::exception&) {
        unknown_at_[endpoint] = false;  // a gone endpoint says nothing either way
        continue;
      }
      if (!held_) note(endpoint, [&] { return client_.holds_transaction_at(endpoint, hash_); });
    }
    return std::nullopt;
  }

  /// The answer was lost, no endpoint ever said it holds the transaction, and each one said at
  /// its last asking that it knows no such transaction.
  bool unknown_everywhere() const {
    if (!lost_ || held_) return false;
    for (const std::string& endpoint : client_.endpoints()) {
      const auto found = unknown_at_.find(endpoint);
      if (found == unknown_at_.end() || !found->second) return false;
    }
    return true;
  }

 private:
  // After a lost answer every endpoint may hold the transaction; otherwise those that were
  // given its bytes (more than one only after the chain moved to another endpoint).
  std::vector<std::string> others(const std::string& in_use) const {
    std::vector<std::string> others;
    for (const std::string& endpoint :
         lost_ ? client_.endpoints() : sent_.endpoints_of(client_.chain(), hash_))
      if (endpoint != in_use) others.push_back(endpoint);
    return others;
  }

  template <typename Holds>
  void note(const std::string& endpoint, const Holds& holds) {
    try {
      held_ = holds();
      unknown_at_[endpoint] = !held_;
    } catch (const std::exception&) {
      unknown_at_[endpoint] = false;
    }
  }

  ChainClient& client_;
  const SentTransactions& sent_;
  eth::Hash hash_;
  bool lost_;
  bool held_;
  std::map<std::string, bool>
      unknown_at_;  // per endpoint: said at its last asking it knows no such transaction
};

}  // namespace

TransactionUnconfirmed::TransactionUnconfirmed(const std::string& message, const eth::Hash& hash,
                                               std::chrono::milliseconds waited, UnconfirmedWhy why)
    : SentTransactionError(message, hash), waited_(waited), why_(why) {}

std::string TransactionUnconfirmed::warning() const {
  // A wait that something broke off is measured, not a setting: tenths of a second are enough to read.
  const bool measured = why_ == UnconfirmedWhy::kQueryFailed || why_ == UnconfirmedWhy::kStopped;
  const double seconds = measured ? std::round(waited_.count() / 100.0) / 10 : waited_.count() / 1000.0;
  std::string why;
  if (why_ == UnconfirmedWhy::kForeignReceipt) why = "（节点给出的回执属于另一笔交易）";
  if (why_ == UnconfirmedWhy::kQueryFailed) why = fmt::format("（查询回执失败: {}）", what());
  return fmt::format("交易已发送但尚未确认（等待 {} 秒）: {}，它仍可能上链{}", float_text(seconds),
                     eth::to_hex_prefixed(hash()), why);
}

// A node that mines at once may still take some milliseconds to seal the block; a transaction
// is said to wait only once its receipt has been missing this long.
constexpr std::chrono::milliseconds kWaitingAfter{1'000};

// What happens after the send is told apart from what went wrong before it, so that no
// caller tries the same step again. A receipt query that fails (the node went away, a proxy
// broke, the time limit ran out) says nothing of the transaction itself, which the node
// already holds: reported as a failure, it would invite the operator, or a cron job reading
// the status, to send it once more.
void wait_for_sent(ChainClient& client, ChainRun& run, const SentStep& step, std::chrono::milliseconds limit,
                   const std::function<void()>& on_waiting) {
  const auto start = std::chrono::steady_clock::now();
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  SentWatch watch(client, run.sent, step);
  bool waiting_told = false;
  const auto tell_waiting = [&] {
    if (waiting_told || !on_waiting) return;
    waiting_told = true;
    on_waiting();
  };
  try {
    wait_for_receipt(
        [&] {
          std::optional<Json> receipt = watch.ask();
          if (!receipt && waited() >= kWaitingAfter) tell_waiting();
          return receipt;
        },
        step.hash, limit);
  } catch (const ReceiptTimeout& e) {
    tell_waiting();
    if (watch.unknown_everywhere()) {
      // No node has it, so nothing will be mined: its nonce is free for the next transaction.
      run.sent.settle(client.chain(), step.hash);
      run.nonces.release(client.chain(), step.sender, step.nonce);
      throw SentTransactionError(fmt::format("节点未收到交易: {}", eth::to_hex_prefixed(step.hash)),
                                 step.hash);
    }
    throw TransactionUnconfirmed(
        e.what(), step.hash, e.limit(),
        e.foreign_receipt() ? UnconfirmedWhy::kForeignReceipt : UnconfirmedWhy::kRanOut);
  } catch (const TransactionReverted& e) {
    run.sent.settle(client.chain(), step.hash);
    throw SentTransactionError(e.what(), step.hash);
  } catch (const std::exception& e) {
    tell_waiting();
    throw TransactionUnconfirmed(e.what(), step.hash, waited(), UnconfirmedWhy::kQueryFailed);
  } catch (const platform::Interrupted& stop) {
    tell_waiting();
    // The stop line comes from whoever takes the stop; what is outstanding is said before it.
    logger.warn(TransactionUnconfirmed("", step.hash, waited(), UnconfirmedWhy::kStopped).warning());
    throw UnconfirmedStop{{stop.signal}, step.hash};
  }
  run.sent.settle(client.chain(), step.hash);
}

}  // namespace tarnwick

// Waiting for a sent transaction to be mined, and judging its receipt.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "chain/chain_client.h"
#include "console/json_fwd.h"

namespace tarnwick {

/// The wait ran out with no receipt of this transaction.
class ReceiptTimeout : public std::runtime_error {
 public:
  ReceiptTimeout(const std::string& message, std::chrono::milliseconds limit, bool foreign_receipt)
      : std::runtime_error(message), limit_(limit), foreign_receipt_(foreign_receipt) {}
  std::chrono::milliseconds limit() const { return limit_; }
  /// The node answered with a receipt of another transaction.
  bool foreign_receipt() const { return foreign_receipt_; }

 private:
  std::chrono::milliseconds limit_;
  bool foreign_receipt_;
};

/// The transaction was mined and reverted: "交易已回滚: {hash}".
class TransactionReverted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One round of asking for a transaction's receipt: the receipt, or nothing yet.
using ReceiptQuery = std::function<std::optional<Json>()>;

/// Asks (`ask`) for the receipt of `hash` at once, then again after 0.1, 0.25 and 1 ms, then after
/// 8 and 32 ms, then every 125 ms while the wait is under 30 s old, the pause then doubling
/// on up to 2 s; no pause outlasts what is left of `limit`. The receipt, or a ReceiptTimeout
/// once `limit` has passed. A reverted receipt (status 0 in any plain form: "0x0", "0x00",
/// "0", 0) is a TransactionReverted; any other status, unreadable ones included,
/// counts as mined. A receipt naming another transaction's hash is no answer yet, and the wait goes
/// on. A failed query ends the wait at once.
Json wait_for_receipt(const ReceiptQuery& ask, const eth::Hash& hash, std::chrono::milliseconds limit);

/// The same, asking `client`.
Json wait_for_receipt(ChainClient& client, const eth::Hash& hash, std::chrono::milliseconds limit);

}  // namespace tarnwick

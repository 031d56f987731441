// The journal of the transactions this program sent: a small file beside wallets.json, so that
// a later run can tell what waits at a wallet's pending nonces, what it pays and since when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick {

/// The most records the journal keeps; the oldest go first. A stuck transaction is a recent
/// one, and the file stays small enough to be read whole and written again for every send.
inline constexpr std::size_t kMaxJournalRecords = 1000;
/// The largest journal read: far above what kMaxJournalRecords records take.
inline constexpr std::size_t kMaxJournalBytes = std::size_t{4} << 20;

/// One transaction as it was sent.
struct SentRecord {
  /// The network's name in the settings ("sepolia").
  std::string chain;
  eth::Address from;
  eth::uint256 nonce;
  eth::Hash hash;
  /// A type-2 transaction: `max_price` is its fee cap and `tip` its tip; otherwise
  /// `max_price` is its gas price and `tip` is 0.
  bool eip1559 = false;
  eth::uint256 max_price;
  eth::uint256 tip;
  eth::uint256 gas;
  /// When it was sent, in whole seconds since 1970-01-01 UTC.
  std::int64_t sent_at = 0;
};

/// What reading the journal found: the records that read, oldest first, and why the file
/// could not be read at all, when it could not.
struct JournalRead {
  std::vector<SentRecord> records;
  std::optional<std::string> fault;
};

/// The journal at `path`: a JSON array, one record an object on a line of its own, e.g.
/// {"chain":"sepolia","from":"0x…","nonce":"5","hash":"0x…","type":"eip1559","gas":"52000",
/// "max_fee_per_gas":"2000000002","max_priority_fee_per_gas":"1000000000",
/// "sent_at":"2025-06-01T08:30:00Z"} (a legacy one has "type":"legacy" and "gas_price");
/// quantities as decimal text, fees in wei. Safe to use from several threads.
class SentJournal {
 public:
  explicit SentJournal(std::string path);

  /// Appends `record`, dropping the oldest beyond kMaxJournalRecords: read again and replaced
  /// atomically (mode 0600) under the lock every writer of the folder takes (waiting up to 30
  /// s; Ctrl+C ends the wait with Interrupted). A file that cannot be read is left as it is.
  /// Returns why the record was not written, or nothing when it was; never fails otherwise.
  std::optional<std::string> add(const SentRecord& record) const;

  /// The records the file holds (records that do not read are passed over); no file is no
  /// record and no fault.
  JournalRead read() const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The journal's text of `records`, as add writes it.
std::string journal_text(const std::vector<SentRecord>& records);

/// The records in `text`, and the fault when it is no journal at all.
JournalRead parse_journal(const std::string& text);

}  // namespace tarnwick

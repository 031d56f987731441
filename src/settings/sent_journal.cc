/*
 * Turns records of sent transactions into JSON and back, and keeps them in a file.
 * SentJournal::add loads the whole file through read and parse_journal, puts the new record last,
 * trims the front and writes everything out again with journal_text. record_json and record_from
 * are a pair: a key or format changed in one must change in the other, or records already saved
 * stop being read. A std::exception met while reading or adding comes back as text in the result.
 */
#include "settings/sent_journal.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "console/platform_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

using Json = nlohmann::ordered_json;

// As long as a save of wallets.json may hold the folder's lock.
constexpr int kLockWaitMs = 30000;

std::string utc_text(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fails when the year does not fit its int; the fallback is still a time utc_seconds
  // can read, as 0.
  if (::gmtime_r(&time, &parts) == nullptr) return "1970-01-01T00:00:00Z";
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", parts);
}

std::optional<std::int64_t> utc_seconds(const std::string& text) {
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  int used = 0;
  // %n is not counted in sscanf's result, so a full match is 7. Comparing `used` with the length
  // refuses anything after the "Z".
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second,
                  &zone, &used) != 7 ||
      zone != 'Z' || static_cast<std::size_t>(used) != text.size())
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2025-06 becomes 125 and 5.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  return static_cast<std::int64_t>(::timegm(&parts));
}

// Quantities as decimal text: what a node gives may pass 64 bits, which a JSON number would
// not hold exactly.
std::optional<eth::uint256> decimal_quantity(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 78 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // The largest 256-bit value has 78 digits, but so do larger numbers, such as 78 nines. Parsing
  // at 512 bits lets the comparison see those before the value is narrowed.
  const boost::multiprecision::uint512_t wide(text);
  if (wide > static_cast<boost::multiprecision::uint512_t>(std::numeric_limits<eth::uint256>::max()))
    return std::nullopt;
  return static_cast<eth::uint256>(wide);
}

std::optional<eth::Hash> hash_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  eth::Hash hash;
  if (!text.starts_with("0x") || !eth::decode_hex_digits(std::string_view(text).substr(2), hash.bytes))
    return std::nullopt;
  return hash;
}

Json record_json(const SentRecord& record) {
  // The ordered JSON type writes members in the order they are added, so each line of the file has
  // the same layout.
  Json json = {{"chain", record.chain},
               {"from", eth::checksum_address(record.from)},
               {"nonce", eth::to_decimal(record.nonce)},
               {"hash", eth::to_hex_prefixed(record.hash)},
               {"type", record.eip1559 ? "eip1559" : "legacy"},
               {"gas", eth::to_decimal(record.gas)}};
  if (record.eip1559) {
    json["max_fee_per_gas"] = eth::to_decimal(record.max_price);
    json["max_priority_fee_per_gas"] = eth::to_decimal(record.tip);
  } else {
    json["gas_price"] = eth::to_decimal(record.max_price);
  }
  json["sent_at"] = utc_text(record.sent_at);
  return json;
}

template <class T>
const Json& member_or_null(const Json& object, const T& name) {
  // Static because a reference to it is returned. A missing key thus looks like a null value,
  // which the type checks in record_from refuse.
  static const Json null;
  const auto found = object.find(name);
  return found == object.end() ? null : *found;
}

std::optional<SentRecord> record_from(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto get = [&](const char* name) -> const Json& { return member_or_null(json, name); };
  SentRecord record;
  const Json& chain = get("chain");
  const Json& from = get("from");
  const Json& type = get("type");
  const Json& sent_at = get("sent_at");
  if (!chain.is_string() || !from.is_string() || !type.is_string() || !sent_at.is_string())
    return std::nullopt;
  record.chain = chain.get<std::string>();
  record.eip1559 = type == "eip1559";
  // A type other than these two drops the record, since it would be unclear which fee keys to
  // read.
  if (!record.eip1559 && type != "legacy") return std::nullopt;
  const std::optional<eth::Address> address = eth::parse_address(from.get_ref<const std::string&>());
  const std::optional<eth::uint256> nonce = decimal_quantity(get("nonce"));
  const std::optional<eth::uint256> gas = decimal_quantity(get("gas"));
  const std::optional<eth::Hash> hash = hash_of(get("hash"));
  const std::optional<eth::uint256> price =
      decimal_quantity(get(record.eip1559 ? "max_fee_per_gas" : "gas_price"));
  // A legacy record has no tip key, so 0 stands in and the check below does not refuse it.
  const std::optional<eth::uint256> tip =
      record.eip1559 ? decimal_quantity(get("max_priority_fee_per_gas")) : std::optional<eth::uint256>(0);
  const std::optional<std::int64_t> when = utc_seconds(sent_at.get<std::string>());
  if (!address || !nonce || !gas || !hash || !price || !tip || !when) return std::nullopt;
  record.from = *address;
  record.nonce = *nonce;
  record.gas = *gas;
  record.hash = *hash;
  record.max_price = *price;
  record.tip = *tip;
  record.sent_at = *when;
  return record;
}

}  // namespace

std::string journal_text(const std::vector<SentRecord>& records) {
  // One record a line: small, and still readable with less or grep.
  std::string text = "[";
  // The separator goes before each record, so none trails the last one; no records give "[\n]\n",
  // still a valid array.
  for (std::size_t i = 0; i < records.size(); ++i)
    text += (i == 0 ? "\n" : ",\n") + record_json(records[i]).dump();
  return text + "\n]\n";
}

JournalRead parse_journal(const std::string& text) {
  JournalRead read;
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error&) {
    read.fault = "不是有效的 JSON";
    return read;
  }
  if (!document.is_array()) {
    read.fault = fmt::format("内容不是数组（而是 {}）", document.type_name());
    return read;
  }
  // An entry that does not convert is skipped without setting `fault`, so one odd entry does not
  // hide the others.
  for (const Json& entry : document)
    if (std::optional<SentRecord> record = record_from(entry)) read.records.push_back(std::move(*record));
  return read;
}

SentJournal::SentJournal(std::string path) : path_(std::move(path)) {}

JournalRead SentJournal::read() const {
  try {
    // Takes no lock, so add can call this while holding the folder's lock. Since add replaces the
    // file atomically, a reader meets the old content or the new, never half of one.
    if (!platform::path_exists(path_)) return {};
    return parse_journal(
        with_program_text([&] { return platform::read_utf8_file(path_, kMaxJournalBytes); }));
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

std::optional<std::string> SentJournal::add(const SentRecord& record) const {
  try {
    return with_program_text([&]() -> std::optional<std::string> {
      const std::string target = platform::write_target(path_);
      // The lock wallets.json's saves take: one lock for the folder's files, and none left in it.
      platform::FileLock lock(platform::folder_of(target), kLockWaitMs);
      if (lock.held()) platform::remove_stale_temporaries(target);
      // Read after the lock is taken: a record another run appended during the wait is then
      // included and not lost in the rewrite. Only records that read returned are written back.
      JournalRead current = read();
      // What the operator may still want to read is not written over.
      if (current.fault) return fmt::format("{} 无法读取，未改动: {}", path_, *current.fault);
      std::vector<SentRecord>& records = current.records;
      records.push_back(record);
      // New records go to the end, so the oldest are at the front: 1000 held plus this one makes
      // 1001, and the first is erased.
      if (records.size() > kMaxJournalRecords)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(kMaxJournalRecords));
      platform::replace_file_atomically(target, journal_text(records), 0600);
      return std::nullopt;
    });
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace tarnwick

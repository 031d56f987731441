// The journal of sent transactions: its text read back to the same records, the records that
// do not read passed over, the oldest dropped beyond its bound, the file's mode, and a file
// that is no journal left as it is.
#include "settings/sent_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eth/address.h"
#include "eth/hex.h"
#include "support/files.h"

namespace tarnwick {
namespace {

using testing::TempDir;

SentRecord record(std::uint64_t nonce, bool eip1559 = false) {
  SentRecord r;
  r.chain = eip1559 ? "sova" : "sepolia";
  r.from = eth::parse_address("0x70997970C51812dc3A010C7d01b50e0d17dc79C8").value();
  r.nonce = nonce;
  r.hash.bytes[31] = static_cast<std::uint8_t>(nonce);
  r.hash.bytes[0] = 0xab;
  r.eip1559 = eip1559;
  r.max_price = eip1559 ? eth::uint256("2000000001") : eth::uint256("1500000000");
  // Beyond 64 bits: a node may give anything, and the journal keeps it exactly.
  r.tip = eip1559 ? eth::uint256("340282366920938463463374607431768211457") : eth::uint256(0);
  r.gas = 52000;
  r.sent_at = 1748766600 + static_cast<std::int64_t>(nonce);  // 2025-06-01T08:30:00Z on
  return r;
}

std::string shown(const SentRecord& r) {
  return r.chain + " " + eth::checksum_address(r.from) + " " + eth::to_decimal(r.nonce) + " " +
         eth::to_hex_prefixed(r.hash) + (r.eip1559 ? " eip1559 " : " legacy ") +
         eth::to_decimal(r.max_price) + " " + eth::to_decimal(r.tip) + " " + eth::to_decimal(r.gas) + " " +
         std::to_string(r.sent_at);
}

std::vector<std::string> shown(const std::vector<SentRecord>& records) {
  std::vector<std::string> lines;
  for (const SentRecord& r : records) lines.push_back(shown(r));
  return lines;
}

TEST(SentJournal, ItsTextReadsBackToTheSameRecords) {
  const std::vector<SentRecord> records = {record(5), record(6, true)};
  const std::string text = journal_text(records);
  EXPECT_EQ(text,
            "[\n"
            R"({"chain":"sepolia","from":"0x70997970C51812dc3A010C7d01b50e0d17dc79C8","nonce":"5",)"
            R"("hash":"0xab00000000000000000000000000000000000000000000000000000000000005","type":"legacy",)"
            R"("gas":"52000","gas_price":"1500000000","sent_at":"2025-06-01T08:30:05Z"},)"
            "\n"
            R"({"chain":"sova","from":"0x70997970C51812dc3A010C7d01b50e0d17dc79C8","nonce":"6",)"
            R"("hash":"0xab00000000000000000000000000000000000000000000000000000000000006","type":"eip1559",)"
            R"("gas":"52000","max_fee_per_gas":"2000000001",)"
            R"("max_priority_fee_per_gas":"340282366920938463463374607431768211457",)"
            R"("sent_at":"2025-06-01T08:30:06Z"})"
            "\n]\n");
  const JournalRead read = parse_journal(text);
  EXPECT_EQ(read.fault, std::nullopt);
  EXPECT_EQ(shown(read.records), shown(records));
}

TEST(SentJournal, ARecordThatDoesNotReadIsPassedOverAndNoJournalIsAFault) {
  const std::string good = journal_text({record(1)});
  const std::string line = good.substr(2, good.size() - 5);  // the one record's object
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = line;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string text =
      "[" + std::string(line) + ",\n" + with(R"("type":"legacy")", R"("type":"eip2930")") + ",\n" +
      with(R"("nonce":"1")", R"("nonce":1)") + ",\n" + with(R"("nonce":"1")", R"("nonce":"-1")") + ",\n" +
      with("2025-06-01T08:30:01Z", "yesterday") + ",\n" +
      with(R"("gas_price":"1500000000")", R"("gas_price":"0x59682f00")") + ",\n" +
      with("0xab0000", "0xab00") + ",\n" + with("0x7099", "0x7g99") + ",\n" + R"("a text")" + ",\n" + line +
      "]";
  const JournalRead read = parse_journal(text);
  EXPECT_EQ(read.fault, std::nullopt);
  EXPECT_EQ(shown(read.records), std::vector<std::string>(2, shown(record(1))));

  EXPECT_EQ(parse_journal("{}").fault, std::optional<std::string>("内容不是数组（而是 object）"));
  EXPECT_EQ(parse_journal("[{").fault, std::optional<std::string>("不是有效的 JSON"));
}

TEST(SentJournal, AddKeepsTheNewestRecordsInAPrivateFile) {
  TempDir dir;
  const SentJournal journal(dir.path() + "/sent_transactions.json");
  EXPECT_EQ(journal.read().records.size(), 0u);  // no file yet: nothing, and no fault
  EXPECT_EQ(journal.read().fault, std::nullopt);
  std::vector<SentRecord> many;
  for (std::uint64_t nonce = 0; nonce < kMaxJournalRecords + 1; ++nonce) many.push_back(record(nonce));
  dir.write("sent_transactions.json", journal_text(many));
  EXPECT_EQ(journal.add(record(7, true)), std::nullopt);
  const JournalRead read = journal.read();
  ASSERT_EQ(read.records.size(), kMaxJournalRecords);
  EXPECT_EQ(shown(read.records.front()), shown(record(2)));  // 0 and 1 dropped
  EXPECT_EQ(shown(read.records.back()), shown(record(7, true)));
  EXPECT_EQ(testing::mode_of(journal.path()), 0600u);
}

TEST(SentJournal, AFileThatIsNoJournalIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.write("sent_transactions.json", "notes of my own\n");
  const SentJournal journal(path);
  EXPECT_EQ(journal.add(record(1)), std::optional<std::string>(path + " 无法读取，未改动: 不是有效的 JSON"));
  EXPECT_EQ(testing::read_file(path), "notes of my own\n");
  EXPECT_EQ(journal.read().fault, std::optional<std::string>("不是有效的 JSON"));
}

}  // namespace
}  // namespace tarnwick

// Menu choice 4 through the built program: what lands in wallets.json, what the points
// service sees, what the operator reads, and that no private key ever shows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "eth/account.h"
#include "eth/address.h"
#include "settings/wallet_store.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// The tests use this text twice: to wait for the question before typing the count, and as the end
// of head() in the expected transcript.
constexpr const char* kNewWalletsPrompt = "请输入新建钱包数量: ";
// Second of the two error lines expected when wallets.json does not parse. The first holds the
// parser's own reason, so the test cuts that out of the transcript.
const std::string kUnreadableStop =
    error("创建钱包失败: wallets.json 已存在但无法读取，为免覆盖其内容，未创建任何钱包");

// The lines daily_checkin writes for an address the stand-in has never seen.
std::string first_checkin_lines(const std::string& address) {
  // Earned and total are both 10 and the streak is 1 only for an address with no earlier check-in,
  // so this fits freshly made wallets.
  return info("执行每日打卡: " + address) + success("打卡成功！") + info("本次获得积分: 10") +
         info("总积分: 10") + info("连续天数: 1");
}

class WalletsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("config/config.json", base_config(standin.base_url()).dump(2)); }

  std::string wallets_path() const { return dir.path() + "/wallets.json"; }

  // Starts the program, picks entry 4, answers the count; the caller takes it from there.
  std::unique_ptr<PtySession> start_entry(const std::string& count) {
    auto session = std::make_unique<PtySession>(dir.path());
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so do
    // not compile in a function that returns one.
    EXPECT_TRUE(answer_prompts(*session, {{kChoicePrompt, "4"}, {kNewWalletsPrompt, count}}));
    return session;
  }

  // Runs entry 4 to the question, answers "n" and returns the whole run.
  RunResult run_entry(const std::string& count) { return leave_at_question(*start_entry(count)); }

  // Ends right at the prompt: the typed count is not part of the expected transcript, and the
  // tests join the program's next line straight onto it.
  std::string head() const { return banner() + menu() + kNewWalletsPrompt; }
  static std::string tail() { return std::string("\n\n") + kAgainPrompt + info("再见！👋"); }

  // The transcript must not hold any key of the file, in any letter case, with or without
  // 0x, nor anything else that looks like a key.
  void expect_no_key_shown(const std::string& transcript) {
    // This check needs no file, so it also covers runs where nothing was saved. A run of 64 hex
    // digits of any kind fails it, not just a key.
    EXPECT_FALSE(std::regex_search(transcript, std::regex("[0-9a-fA-F]{64}")))
        << "something like a key was shown";
    std::ifstream in(wallets_path());
    if (!in) return;
    Json stored;
    // Some tests leave text the parser refuses, such as a file cut off midway. There are then no
    // stored keys to compare, and the pattern search above is the only check.
    try {
      stored = Json::parse(in);
    } catch (const std::exception&) {
      return;
    }
    if (!stored.is_array()) return;
    const std::string lowered_transcript = lowered(transcript);
    for (const Json& record : stored) {
      if (!record.is_object() || !record.contains("privateKey")) continue;
      std::string key = lowered(record["privateKey"].get<std::string>());
      // Without this, a key stored with 0x but printed without it would go unnoticed by the search
      // below.
      if (key.rfind("0x", 0) == 0) key.erase(0, 2);
      // Guards the searches below: an empty key would be found in every transcript, and substr(0,
      // 32) is half a key only when the key has 64 digits.
      ASSERT_EQ(key.size(), 64u);
      EXPECT_EQ(lowered_transcript.find(key), std::string::npos) << "a private key was shown";
      // Catches a shortened key, which has too few digits for the 64-digit pattern.
      EXPECT_EQ(lowered_transcript.find(key.substr(0, 32)), std::string::npos)
          << "half a private key was shown";
    }
  }

  PointsStandin standin;
  TempDir dir;
};

// A missing or broken file makes parse throw, which gtest reports as a failure of the calling
// test. The ordered Json type keeps members in file order, which the comparisons with
// wallet_file_text rely on.
Json read_json(const std::string& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

TEST_F(WalletsTest, ThreeNewWalletsAreSavedThenCheckedIn) {
  RunResult result = run_entry("3");
  const Json stored = read_json(wallets_path());
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 3u);
  // Owner read and write only, since the file holds private keys in plain text.
  EXPECT_EQ(mode_of(wallets_path()), 0600u);

  std::vector<std::string> addresses;
  // The addresses differ on every run, so the expected transcript is built from the saved file.
  // That also proves that file and screen name the same wallets in the same order.
  std::string expected = head() + info("正在创建 3 个新钱包...");
  for (std::size_t k = 0; k < stored.size(); ++k) {
    const Json& record = stored[k];
    ASSERT_EQ(record.size(), 3u);
    const std::string key = record.at("privateKey").get<std::string>();
    // With the length check below, this fixes the stored form: 64 lower-case digits with no 0x,
    // which would make it 66 characters.
    EXPECT_EQ(key, lowered(key));
    EXPECT_EQ(key.size(), 64u);
    const std::string address = record.at("address").get<std::string>();
    // Derives the address again from the saved key, so a record that pairs a key with another
    // wallet's address fails here.
    EXPECT_EQ(address, eth::checksum_address(eth::account_from_key(key).address)) << "record " << k + 1;
    EXPECT_TRUE(record.at("mnemonic").is_null());
    // Member order is part of the file format. The size check above makes sure both std::next
    // calls stay within the record.
    EXPECT_EQ(std::vector<std::string>({"address", "privateKey", "mnemonic"}),
              (std::vector<std::string>{record.begin().key(), std::next(record.begin()).key(),
                                        std::next(record.begin(), 2).key()}));
    addresses.push_back(address);
    expected += success("钱包 " + std::to_string(k + 1) + " 已创建: " + address);
  }
  EXPECT_EQ(read_file(wallets_path()), wallet_file_text(stored));
  expected += success("已保存到 wallets.json") + info("为新钱包执行每日打卡...");
  for (const auto& address : addresses) expected += first_checkin_lines(address);
  expected += success("已创建并打卡 3 个钱包！") + tail();
  EXPECT_EQ(result.transcript, expected);
  EXPECT_EQ(result.exit_status, 0);

  // One status call and one check-in per new address, in the order of making.
  std::vector<std::string> seen, wanted;
  // Each request becomes one string, such as "GET /checkin/status/simple?wallet_address=0x...", so
  // a single comparison covers method, path, query, order and number of calls.
  for (const Json& request : standin.requests())
    seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>() + "?" +
                   request["query"].get<std::string>());
  for (const auto& address : addresses) {
    // The service gets the address in lower case, while the file and the transcript carry the
    // checksummed spelling.
    wanted.push_back("GET /checkin/status/simple?wallet_address=" + lowered(address));
    wanted.push_back("POST /checkin/simple?wallet_address=" + lowered(address));
  }
  EXPECT_EQ(seen, wanted);
  expect_no_key_shown(result.transcript);
}

TEST_F(WalletsTest, StoredRecordsStayAsTheyWereAndTheNewOneFollows) {
  // A record this program did not make: another member order, an extra member, Chinese.
  const std::string old_text =
      "[\n  {\n    \"备注\": \"旧钱包\\t一号\",\n    \"address\": "
      "\"0x70997970C51812dc3A010C7d01b50e0d17dc79C8\",\n"
      "    \"privateKey\": \"0x5fbf707d52a2593bdc3dd1b5d1c8248f05baba57d9e8a3537887c2ba95df48f5\"\n  }\n]";
  dir.write("wallets.json", old_text);
  RunResult result = run_entry("");  // Enter: one wallet
  const std::string text = read_file(wallets_path());
  const Json stored = Json::parse(text);
  // The old text ends in a newline and a bracket. Dropping those 2 characters leaves the part that
  // must survive, since the new record goes in between the last old record and the closing
  // bracket.
  ASSERT_EQ(stored.size(), 2u);
  // Everything before the old closing bracket is unchanged, byte for byte.
  EXPECT_EQ(text.substr(0, old_text.size() - 2), old_text.substr(0, old_text.size() - 2));
  EXPECT_EQ(text, wallet_file_text(stored));
  const std::string address = stored[1].at("address").get<std::string>();
  EXPECT_EQ(address, eth::checksum_address(
                         eth::account_from_key(stored[1].at("privateKey").get<std::string>()).address));
  EXPECT_EQ(result.transcript, head() + info("正在创建 1 个新钱包...") +
                                   success("钱包 1 已创建: " + address) + success("已保存到 wallets.json") +
                                   info("为新钱包执行每日打卡...") + first_checkin_lines(address) +
                                   success("已创建并打卡 1 个钱包！") + tail());
  // The old record's key is stored with 0x, so this run also needs the prefix stripping in the
  // helper.
  expect_no_key_shown(result.transcript);
}

TEST_F(WalletsTest, NumbersOfAnySizeInStoredRecordsSurviveACreateCommand) {
  // Numbers nlohmann would turn into doubles (or 0.0, or refuse), and spellings it would change.
  const std::string old_text =
      "[\n  {\n    \"address\": \"0x70997970C51812dc3A010C7d01b50e0d17dc79C8\",\n"
      "    \"privateKey\": \"59c48b242c7b49ba04e5133edc93b6dd7e2eda2f10f252fc0c4c54614391785d\",\n"
      "    \"mnemonic\": null,\n"
      "    \"balance\": 12345678901234567890123,\n"
      "    \"below\": -9223372036854775809,\n"
      "    \"tiny\": 4.9e-325,\n"
      "    \"huge\": 1e400,\n"
      "    \"fee\": 1.50,\n"
      "    \"zero\": -0,\n"
      "    \"history\": [\n      99999999999999999999,\n      2.5E+3\n    ]\n  }\n]";
  dir.write("wallets.json", old_text);
  // Uses the create command instead of the menu, with standard output and standard error captured
  // apart.
  const SplitRun run = run_split(dir.path(), {"create", "1"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string text = read_file(wallets_path());
  // The stored record byte for byte, then the new one.
  const std::string kept = old_text.substr(0, old_text.size() - 2);
  // Has to be an ASSERT: if the text were shorter than the kept part, the substr below would throw
  // instead of showing a clear failure.
  ASSERT_EQ(text.substr(0, kept.size()), kept) << text;
  const std::string added = text.substr(kept.size());
  // The check works on raw text because parsing would itself alter the numbers under test.
  // regex_match must cover the whole remainder, so exactly one record and the closing bracket may
  // follow.
  EXPECT_TRUE(std::regex_match(added, std::regex(",\n  \\{\n    \"address\": \"0x[0-9a-fA-F]{40}\",\n"
                                                 "    \"privateKey\": \"[0-9a-f]{64}\",\n"
                                                 "    \"mnemonic\": null\n  \\}\n\\]")))
      << added;
  EXPECT_NE(run.out.find("已保存到 wallets.json"), std::string::npos) << run.out;
  expect_no_key_shown(run.out + run.err);
}

// With nothing to append, the store need not be an array: the object in the last case is written
// back unchanged, while the next test shows an object refused when the count is 1.
TEST_F(WalletsTest, CountsBelowOneWriteTheStoreBackAndMakeNothing) {
  struct TestCase {
    const char* count;
    const char* before;  // nullptr: no wallets.json
    const char* after;
  } cases[] = {
      {"0", nullptr, "[]"},
      {"-2", nullptr, "[]"},
      {"0", "{\n  \"wallets\": \"elsewhere\"\n}", "{\n  \"wallets\": \"elsewhere\"\n}"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the file and the recorded requests of the case before must
    // go first. Otherwise a nullptr case would find an old file.
    std::remove(wallets_path().c_str());
    if (c.before) dir.write("wallets.json", c.before);
    standin.clear_requests();
    RunResult result = run_entry(c.count);
    EXPECT_EQ(read_file(wallets_path()), c.after) << c.count;
    EXPECT_EQ(mode_of(wallets_path()), 0600u) << c.count;
    // The count appears as typed, so "-2" gives a line about creating -2 wallets, and no wallet or
    // check-in lines come between the fixed ones.
    EXPECT_EQ(result.transcript, head() + info(std::string("正在创建 ") + c.count + " 个新钱包...") +
                                     success("已保存到 wallets.json") + info("为新钱包执行每日打卡...") +
                                     success(std::string("已创建并打卡 ") + c.count + " 个钱包！") + tail())
        << c.count;
    EXPECT_EQ(standin.requests().size(), 0u) << c.count;
  }
}

// Two fates are told apart. Text that does not parse stops the run before the "creating" line;
// text that parses to something other than an array stops it after that line. In the byte-order
// mark case a valid empty array follows the mark, so the mark alone causes the refusal.
TEST_F(WalletsTest, AFileThatCannotTakeNewRecordsIsLeftByteForByte) {
  struct TestCase {
    const char* name;
    std::string content;
    const char* count;
    std::string after_head;  // what follows the prompt; "load error" marks the store's line
  } cases[] = {
      {"not JSON", "wallets: none", "2", "load error"},
      {"byte-order mark", "\xEF\xBB\xBF[]", "1", "load error"},
      {"cut off", "[\n  {\n    \"address\": \"0x1\",", "3", "load error"},
      {"an object", "{\n  \"a\": 1\n}", "1",
       info("正在创建 1 个新钱包...") +
           error("创建钱包失败: wallets.json 的内容不是数组（而是 object），无法追加新钱包")},
      {"null", "null", "2",
       info("正在创建 2 个新钱包...") +
           error("创建钱包失败: wallets.json 的内容不是数组（而是 null），无法追加新钱包")},
  };
  for (const auto& c : cases) {
    dir.write("wallets.json", c.content);
    RunResult result = run_entry(c.count);
    EXPECT_EQ(read_file(wallets_path()), c.content) << c.name;
    std::string expected = c.after_head;
    if (c.after_head == "load error") {
      // The reason is the JSON reader's; the line around it and what follows are fixed.
      const std::string prefix = head() + "\x1b[31m[✗] 加载钱包失败: ";
      // rfind with position 0 tests for a prefix. It must hold before the reason can be cut out by
      // offset.
      ASSERT_EQ(result.transcript.rfind(prefix, 0), 0u) << c.name << ": " << result.transcript;
      // The colour reset and newline close the error line, so the reason is what lies between the
      // prefix and this point.
      const std::size_t end = result.transcript.find("\x1b[0m\n", prefix.size());
      ASSERT_NE(end, std::string::npos) << c.name;
      const std::string reason = result.transcript.substr(prefix.size(), end - prefix.size());
      EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name;
      // Rebuilding the line from the extracted reason lets the full comparison below still check
      // everything around it.
      expected = error("加载钱包失败: " + reason) + kUnreadableStop;
    }
    EXPECT_EQ(result.transcript, head() + expected + tail()) << c.name;
    EXPECT_EQ(standin.requests().size(), 0u) << c.name;
    expect_no_key_shown(result.transcript);
  }
}

TEST_F(WalletsTest, ASaveThatFailsEndsTheRunWithoutCheckIns) {
  // Root writes through permission bits, so the working folder becomes a read-only mount.
  TmpfsMount tmpfs(dir.path(), "size=64k,mode=0755");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
  // The new mount hides the config that SetUp wrote, so it is written again, and this must happen
  // before the remount forbids writing.
  dir.write("config/config.json", base_config(standin.base_url()).dump(2));
  if (!tmpfs.remount_read_only()) GTEST_SKIP() << tmpfs.why();

  RunResult result = run_entry("2");
  std::string expected = head() + info("正在创建 2 个新钱包...");
  // No file exists to read the addresses from, so they are taken from the transcript: 42
  // characters after each marker, which is 0x and 40 hex digits.
  for (int k = 1; k <= 2; ++k) {
    const std::string marker = "钱包 " + std::to_string(k) + " 已创建: ";
    const std::size_t at = result.transcript.find(marker);
    ASSERT_NE(at, std::string::npos) << result.transcript;
    expected += success(marker + result.transcript.substr(at + marker.size(), 42));
  }
  // The X's are expected literally: the message names the temporary file's template, not a
  // generated name.
  expected += error(std::string("钱包未保存，以上地址不可使用，请勿转入资金: 创建临时文件 "
                                ".wallets.json.tarnwick-tmp-XXXXXX 失败: ") +
                    std::strerror(EROFS)) +
              tail();
  EXPECT_EQ(result.transcript, expected);
  EXPECT_FALSE(std::ifstream(wallets_path()).good());
  EXPECT_EQ(standin.requests().size(), 0u);
  expect_no_key_shown(result.transcript);
}

TEST_F(WalletsTest, CtrlCDuringThePausesLeavesTheSavedRecordsWhole) {
  auto session = start_entry("2");
  // This is the last line of the first wallet's check-in, so the interrupt arrives before the
  // second wallet's lines, and after the save, which comes ahead of the check-ins.
  ASSERT_TRUE(session->expect("连续天数: 1"));  // the first check-in is done; its pause runs
  session->send_ctrl_c();
  RunResult result = session->wait();
  const Json stored = read_json(wallets_path());
  ASSERT_EQ(stored.size(), 2u);
  const std::string first = stored[0].at("address").get<std::string>();
  const std::string second = stored[1].at("address").get<std::string>();
  EXPECT_EQ(read_file(wallets_path()), wallet_file_text(stored));
  // Both wallets are reported and saved but only the first is checked in. tail() is absent because
  // the cancel ends the program without asking whether to go on.
  EXPECT_EQ(result.transcript, head() + info("正在创建 2 个新钱包...") + success("钱包 1 已创建: " + first) +
                                   success("钱包 2 已创建: " + second) + success("已保存到 wallets.json") +
                                   info("为新钱包执行每日打卡...") + first_checkin_lines(first) +
                                   warn("已取消"));
  EXPECT_EQ(result.exit_status, 0);
  expect_no_key_shown(result.transcript);
}

TEST_F(WalletsTest, ACountThatIsNoWholeNumberEndsTheProgramBeforeAnythingIsMade) {
  auto session = start_entry("2.5");
  // Waits for the program to end by itself; run_entry would not fit, as the question it answers
  // does not come after a fatal error.
  RunResult result = session->wait();
  EXPECT_EQ(result.transcript, head() + error("致命错误: 无法转换为整数: '2.5'"));
  // The exit status is 0 even after the fatal error line, so the transcript is what shows the
  // failure.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(std::ifstream(wallets_path()).good());
}

}  // namespace
}  // namespace tarnwick::testing

// The edges of the program's local files and outside JSON, through the built program: two
// creation runs at once, documents nested too deep, files that never end, FIFOs that never
// get a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "eth/account.h"
#include "eth/address.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kNewWalletsPrompt = "请输入新建钱包数量: ";
// The shared tail of three refusals. Settings, store and points answer each put their own prefix
// before it, so a change to the nesting limit or its wording is made here once.
constexpr const char* kTooDeep = "JSON 嵌套过深 (超过 512 层)";
// Follows directly on the line saying why the store could not be loaded. The tests join the two
// into one search string, so any output between them fails the match.
const std::string kUnreadableStop =
    error("创建钱包失败: wallets.json 已存在但无法读取，为免覆盖其内容，未创建任何钱包");
constexpr const char* kKeyA = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
constexpr const char* kKeyB = "5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a";

// The shape that overflowed the stack: a valid opening, then tens of thousands of '['.
std::string deeply_nested(const std::string& opening, std::size_t depth = 30000) {
  // The closing brace ends the object that `opening` starts, so the text is balanced and only its
  // depth can be refused. For example, `{"api_base":` with depth 2 gives `{"api_base":[[]]}`.
  return opening + std::string(depth, '[') + std::string(depth, ']') + "}";
}

class StoreEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("config/config.json", base_config(standin.base_url()).dump(2)); }
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }

  PointsStandin standin;
  TempDir dir;
};

TEST_F(StoreEdgesTest, TwoCreationRunsAtOnceKeepEveryRecordOfBoth) {
  // The old record's address does not belong to its key. It only has to survive both saves
  // unchanged, which is why the key check below starts at index 1.
  const std::string old_text =
      "[\n  {\n    \"address\": \"0x1\",\n    \"privateKey\": \"ab\",\n    \"mnemonic\": null\n  }\n]";
  dir.write("wallets.json", old_text);
  constexpr int kEach = 40;
  std::unique_ptr<PtySession> runs[2];
  for (auto& run : runs) {
    run = std::make_unique<PtySession>(dir.path());
    ASSERT_TRUE(answer_prompts(*run, {{kChoicePrompt, "4"}}));
    ASSERT_TRUE(run->expect(kNewWalletsPrompt));
  }
  // Both answer together, so both read the store before either saves.
  for (auto& run : runs) run->send_line(std::to_string(kEach));
  std::set<std::string> shown;
  for (auto& run : runs) {
    // The interrupt must wait for this line: sent earlier, it could stop the run before its
    // wallets are stored.
    ASSERT_TRUE(run->expect(success("已保存到 wallets.json"))) << run->transcript();
    run->send_ctrl_c();  // during the pause before the check-ins
    const RunResult result = run->wait();
    EXPECT_EQ(result.exit_status, 0);
    for (int k = 1; k <= kEach; ++k) {
      const std::string line = "钱包 " + std::to_string(k) + " 已创建: ";
      const auto found = result.transcript.find(line);
      ASSERT_NE(found, std::string::npos) << result.transcript;
      // An address is 42 characters: "0x" and 40 hex digits.
      shown.insert(result.transcript.substr(found + line.size(), 42));
    }
  }
  const Json stored = Json::parse(read_file(at("wallets.json")));
  // One old record and 40 from each run make 81. If the later save overwrote the earlier one, only
  // 41 would be left.
  ASSERT_EQ(stored.size(), 1u + 2 * kEach) << stored.dump();
  EXPECT_EQ(stored[0], Json::parse(old_text)[0]);
  std::set<std::string> saved;
  for (std::size_t i = 1; i < stored.size(); ++i) {
    const std::string address = stored[i].at("address").get<std::string>();
    // Deriving the address again from the stored key shows that each key was saved beside its own
    // address.
    EXPECT_EQ(
        eth::checksum_address(eth::account_from_key(stored[i].at("privateKey").get<std::string>()).address),
        address);
    saved.insert(address);
  }
  EXPECT_EQ(saved, shown);
  EXPECT_EQ(mode_of(at("wallets.json")), 0600u);
}

TEST_F(StoreEdgesTest, DeepSettingsAndStoreAreRefusedWithALine) {
  {
    // A directory of its own, so the fixture's valid settings remain for the store half of the
    // test.
    TempDir other;
    other.write("config/config.json", deeply_nested(R"({"api_base":)"));
    PtySession session(other.path());
    const RunResult result = session.wait();
    EXPECT_EQ(result.transcript, error(std::string("读取配置文件失败: ") + kTooDeep));
    EXPECT_EQ(result.exit_status, 1);
  }
  const std::string deep_store = "[" + deeply_nested(R"({"address":"0x1","extra":)") + "]";
  dir.write("wallets.json", deep_store);
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "4"}, {kNewWalletsPrompt, "2"}}));
  const RunResult result = leave_at_question(session);
  EXPECT_NE(result.transcript.find(error(std::string("加载钱包失败: ") + kTooDeep) + kUnreadableStop),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(result.exit_status, 0);
  // The refused store must be left byte for byte as it was, since it may hold keys found nowhere
  // else.
  EXPECT_EQ(read_file(at("wallets.json")), deep_store);
}

TEST_F(StoreEdgesTest, ADeepPointsAnswerFailsThatWalletAndThePassGoesOn) {
  dir.write("accounts.txt", std::string(kKeyA) + "\n" + kKeyB + "\n");
  const std::string first = eth::checksum_address(eth::account_from_key(kKeyA).address);
  const std::string second = eth::checksum_address(eth::account_from_key(kKeyB).address);
  standin.preset_status(lowered(first), deeply_nested(R"({"canCheckIn":false,"nextCheckIn":)"));
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}}));
  ASSERT_TRUE(session.expect(error(std::string("打卡失败: 响应不是有效的 JSON: ") + kTooDeep)))
      << session.transcript();
  ASSERT_TRUE(session.expect("处理钱包 2/2: " + second)) << session.transcript();
  ASSERT_TRUE(session.expect(success("打卡成功！"))) << session.transcript();
  session.send_ctrl_c();
  const RunResult result = leave_at_question(session);
  EXPECT_EQ(result.exit_status, 0);
}

// A FIFO that a reader holds open: the writer side opens without blocking only then.
int open_writer_once_read(const std::string& fifo) {
  // Without a reader, a non-blocking open for writing fails at once with ENXIO, so it is retried:
  // 6000 tries 10 ms apart, about a minute. The caller owns the returned descriptor, and -1 means
  // no reader came.
  for (int attempt = 0; attempt < 6000; ++attempt) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST_F(StoreEdgesTest, CtrlCWhileWaitingForAFifoIsAnInterruptNotAReadFailure) {
  // The check-in loop takes Ctrl+C back to the menu; the creation run ends the program.
  struct TestCase {
    const char* file;
    std::vector<PromptAnswer> steps;
    // Chooses both how the session is finished and which closing text is expected.
    bool back_to_menu;
  } cases[] = {
      {"accounts.txt", {{kChoicePrompt, "2"}}, true},
      {"wallets.json", {{kChoicePrompt, "4"}, {kNewWalletsPrompt, "1"}}, false},
  };
  for (const auto& c : cases) {
    // mkfifo fails if the name already exists, while removing an absent file is no error.
    fs::remove(at(c.file));
    ASSERT_EQ(::mkfifo(at(c.file).c_str(), 0600), 0) << c.file;
    PtySession session(dir.path());
    ASSERT_TRUE(answer_prompts(session, c.steps)) << c.file;
    // The writer stays open and silent, so only Ctrl+C can end the program's wait.
    const int writer = open_writer_once_read(at(c.file));
    ASSERT_GE(writer, 0) << c.file << ": the program never opened the FIFO";
    session.send_ctrl_c();
    // The writer is closed only after the program has ended. Closing it earlier would give the
    // reader an end of file, and the wait could finish without Ctrl+C.
    const RunResult result = c.back_to_menu ? leave_at_question(session) : session.wait();
    ::close(writer);
    const std::string end = c.back_to_menu ? std::string(kAgainPrompt) + info("再见！👋") : warn("已取消");
    // Guards the subtraction below: on a transcript shorter than `end` the unsigned difference
    // would wrap and substr would throw.
    ASSERT_GE(result.transcript.size(), end.size()) << c.file;
    EXPECT_EQ(result.transcript.substr(result.transcript.size() - end.size()), end)
        << c.file << ": " << result.transcript;
    // The read failures expected elsewhere in these tests contain this word, so its absence shows
    // the interrupt was not reported as one.
    EXPECT_EQ(result.transcript.find("失败"), std::string::npos) << c.file << ": " << result.transcript;
    EXPECT_EQ(result.exit_status, 0) << c.file;
    fs::remove(at(c.file));
  }
}

TEST_F(StoreEdgesTest, FilesWithoutEndAreRefusedAtTheCap) {
  {
    TempDir other;
    fs::create_directory(other.path() + "/config");
    // /dev/zero reports a size of 0 and never reaches an end, so a check of the size beforehand
    // would let it through. Only counting the bytes while reading can stop it.
    fs::create_symlink("/dev/zero", other.path() + "/config/config.json");
    PtySession session(other.path());
    const RunResult result = session.wait();
    EXPECT_EQ(result.transcript, error("读取配置文件失败: config/config.json: 文件过大 (超过 16 MiB)"));
    EXPECT_EQ(result.exit_status, 1);
  }
  fs::create_symlink("/dev/zero", at("accounts.txt"));
  fs::create_symlink("/dev/zero", at("wallets.json"));
  {
    PtySession session(dir.path());
    ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}}));
    // Here the oversized file gives a warning rather than a fatal error, and Ctrl+C then brings
    // the session back to the menu question.
    ASSERT_TRUE(session.expect(warn("读取 accounts.txt 失败: 文件过大 (超过 16 MiB)")))
        << session.transcript();
    session.send_ctrl_c();
    EXPECT_EQ(leave_at_question(session).exit_status, 0);
  }
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "4"}, {kNewWalletsPrompt, "1"}}));
  const RunResult result = leave_at_question(session);
  EXPECT_NE(
      result.transcript.find(error("加载钱包失败: wallets.json: 文件过大 (超过 64 MiB)") + kUnreadableStop),
      std::string::npos)
      << result.transcript;
  // A save that renamed a new file over this path would have replaced the link, so a link still in
  // place shows that nothing was put there.
  EXPECT_TRUE(fs::is_symlink(at("wallets.json")));
}

}  // namespace
}  // namespace tarnwick::testing

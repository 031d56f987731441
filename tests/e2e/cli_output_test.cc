// Where output goes besides the screen: the --log file (its records, mode and appending),
// and NO_COLOR, in a command and in the menu.
#include <gtest/gtest.h>

#include <regex>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

class CliOutputTest : public ::testing::Test {
 protected:
  CliOutputTest() {
    dir.write("config/config.json", base_config(service.base_url()).dump(2));
    dir.write("accounts.txt", "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80\n");
  }
  PointsStandin service;
  TempDir dir;
};

TEST_F(CliOutputTest, LogFileHoldsTimeStampedLinesWithoutColourAndIsAppended) {
  const SplitRun first = run_split(dir.path(), {"--log", "logs.txt", "checkin"});
  ASSERT_EQ(first.exit_status, 0) << first.out;
  EXPECT_EQ(mode_of(dir.path() + "/logs.txt"), 0600u);
  // A second run from elsewhere, through -C: appended, the path taken from the folder.
  TempDir elsewhere;
  const SplitRun second = run_split(elsewhere.path(), {"-C", dir.path(), "--log", "logs.txt", "checkin"});
  ASSERT_EQ(second.exit_status, 0) << second.out;

  const std::string log = dir.read("logs.txt");
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  // Every record: a local ISO 8601 time stamp, then the line as shown, without colour.
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(log, std::regex("(" + stamp + "[^\n]+\n)+"))) << log;
  const std::string without_stamps = std::regex_replace(log, std::regex(stamp), "");
  // The first run's records are still there, before the second run's.
  const std::string first_run =
      "[⟳] 开始每日打卡流程\n[✓] 处理钱包 1/1: 0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266\n"
      "[✅] 打卡成功！\n";
  EXPECT_TRUE(without_stamps.starts_with(first_run)) << without_stamps;
  EXPECT_NE(without_stamps.find("[✅] 完成: 成功 1，失败 0\n[⟳] 开始每日打卡流程\n"), std::string::npos);
  EXPECT_NE(without_stamps.find("[⚠] 今天已打卡\n"), std::string::npos) << without_stamps;
  EXPECT_TRUE(without_stamps.ends_with("[✅] 完成: 成功 1，失败 0\n")) << without_stamps;
}

TEST_F(CliOutputTest, CountdownLogsItsStartAndEndOnly) {
  PtySession session(dir.path(), {}, TARNWICK_BINARY, {"--log", "logs.txt", "checkin", "--loop"});
  ASSERT_TRUE(session.expect("\r下次打卡将在 86399 秒后开始..."));
  session.send_ctrl_c();
  ASSERT_EQ(session.wait().exit_status, 130);
  const std::string log = dir.read("logs.txt");
  const auto records = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(records("秒后开始..."), 1u) << log;
  EXPECT_EQ(records(" 下次打卡将在 86400 秒后开始...\n"), 1u) << log;
  EXPECT_EQ(records(" 倒计时结束\n"), 1u) << log;
  EXPECT_LT(log.find("倒计时结束"), log.find("[⚠] 已停止自动每日打卡")) << log;
}

TEST_F(CliOutputTest, NoColorLeavesNoEscapeSequenceAnywhere) {
  struct TestCase {
    std::map<std::string, std::string> env;
    bool escapes;
  };
  for (const TestCase& test : {TestCase{{{"NO_COLOR", "1"}}, false}, TestCase{{{"NO_COLOR", ""}}, true}}) {
    SCOPED_TRACE(test.escapes);
    const SplitRun command = run_split(dir.path(), {"checkin"}, test.env);
    EXPECT_EQ(command.out.find('\x1b') != std::string::npos, test.escapes) << command.out;
    PtySession menu(dir.path(), test.env);
    ASSERT_TRUE(menu.expect(kChoicePrompt));
    menu.send_line("7");
    ASSERT_TRUE(menu.expect(kAgainPrompt));
    menu.send_line("n");
    const RunResult result = menu.wait();
    EXPECT_EQ(result.transcript.find('\x1b') != std::string::npos, test.escapes) << result.transcript;
    if (!test.escapes) {
      EXPECT_TRUE(result.transcript.ends_with("[✗] 无效选项，请重试。\n\n\n返回主菜单？(y/n): [✓] 再见！👋\n"))
          << result.transcript;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing

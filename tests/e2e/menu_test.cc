// The program's frame driven through a terminal: settings failures, banner, menu, endings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/expected_text.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

// The tests run the program in a temporary directory, play the user by waiting for a prompt before
// typing the next answer, and hold the transcript and exit status against text built by the shared
// helpers. The fixture puts a working config in place, so its tests get as far as the menu. The
// SettingsFailure tests do without it and write a broken file, or none, to stop the program before
// that. Two tests feed the input through run_with_files instead of a terminal.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("config/config.json", base_config().dump(2)); }
  TempDir dir;
};

TEST(SettingsFailure, EachEndsWithItsOneLineAndStatusOne) {
  struct TestCase {
    const char* name;
    std::string content;  // empty name of content: no file at all
    std::string expected;
  } cases[] = {
      {"missing", "", error("缺少配置文件 config/config.json，请先创建并填写必需字段。")},
      {"missing key", R"({"api_base":"x","networks":{"sepolia":{"bridge":"b"}}})",
       error("配置缺少必要字段: 'rpc'")},
      {"not an object", "[1,2]", error("配置文件格式错误: 顶层应为 JSON 对象")},
      // A guarded value: a count of retries given as a text is not taken as a guess.
      {"retries as a text",
       [] {
         // Only this one value differs from the working base config, so the expected error can
         // come from nothing else.
         nlohmann::ordered_json config = base_config();
         config["runtime"]["rpc_retries"] = "3";
         return config.dump(2);
       }(),
       error("配置项 runtime.rpc_retries 应为不小于 0 的整数")},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so no case finds the config an earlier one wrote.
    TempDir dir;
    if (!c.content.empty()) dir.write("config/config.json", c.content);
    PtySession session(dir.path());
    RunResult result = session.wait();
    // Comparing the whole transcript also shows that neither banner nor menu comes out before the
    // error.
    EXPECT_EQ(result.transcript, c.expected) << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
}

TEST(SettingsFailure, UnreadableFilesGiveTheReadFailureLine) {
  struct TestCase {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""}, {"bom", "\xEF\xBB\xBF{}"}, {"bad utf-8", "{\"a\":\"\xC3\x28\"}"}, {"folder", ""}};
  for (const auto& c : cases) {
    TempDir dir;
    // A file written below config.json turns that path into a folder. The name is compared as a
    // std::string because == on two char pointers would compare addresses.
    if (std::string(c.name) == "folder")
      dir.write("config/config.json/inside", "");
    else
      dir.write("config/config.json", c.content);
    PtySession session(dir.path());
    RunResult result = session.wait();
    const std::string prefix = "\x1b[31m[✗] 读取配置文件失败: ";
    // Searching backwards from position 0 can match only at the start. The reason after the prefix
    // differs by case and is left open.
    EXPECT_EQ(result.transcript.rfind(prefix, 0), 0u) << c.name << ": " << result.transcript;
    // The first line end is also the last character, so there is exactly one line. An empty
    // transcript would pass here, npos on both sides, but fails the prefix check above.
    EXPECT_EQ(result.transcript.find('\n'), result.transcript.size() - 1) << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
}

TEST_F(MenuTest, ChoiceFiveSaysGoodbyeAndNothingElse) {
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  // Blanks around the digit are ignored: this counts as 5.
  session.send_line(" 5 ");
  RunResult result = session.wait();
  EXPECT_EQ(result.transcript, banner() + menu() + info("再见！👋"));
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MenuTest, InvalidChoicesThenMenuAgainThenLeave) {
  PtySession session(dir.path());
  std::string expected = banner();
  // C0 A0 is an overlong form of a space, not a space: the answer is not "5".
  const char* answers[] = {"",
                           "03",
                           "３",
                           "3.",
                           "\xC0\xA0"
                           "5",
                           "6"};
  // The bytes and the 5 are separate literals above because a hex escape would otherwise swallow
  // the 5 as another digit.
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    ASSERT_TRUE(session.expect(kChoicePrompt));
    session.send_line(answers[i]);
    ASSERT_TRUE(session.expect(kAgainPrompt));
    // "y", "Y" and " y " all bring the menu back.
    const char* again[] = {"y", "Y", " y ", "y", "y", "n"};
    // One index walks both arrays, so they must stay the same length, with "n" last: an earlier
    // one would end the program before the remaining answers.
    session.send_line(again[i]);
    // The banner is not added again: it appears once, however often the menu returns.
    expected += menu() + error("无效选项，请重试。") + "\n\n" + kAgainPrompt;
  }
  RunResult result = session.wait();
  EXPECT_EQ(result.transcript, expected + info("再见！👋"));
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MenuTest, AnyAnswerButYEndsTheProgram) {
  // "yes" shows that a leading y is not enough, and the empty answer that there is no default of
  // going on. Each answer ends the program, so each needs its own session.
  for (const char* answer : {"yes", "n", ""}) {
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt));
    session.send_line("9");
    ASSERT_TRUE(session.expect(kAgainPrompt));
    session.send_line(answer);
    RunResult result = session.wait();
    EXPECT_EQ(result.transcript,
              banner() + menu() + error("无效选项，请重试。") + "\n\n" + kAgainPrompt + info("再见！👋"))
        << answer;
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST_F(MenuTest, CtrlCAtEitherPromptCancels) {
  {
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt));
    // Without a line end the 12 is never submitted, so no invalid-choice error is expected.
    session.send_raw("12");  // half-typed answer, then Ctrl+C
    session.send_ctrl_c();
    RunResult result = session.wait();
    EXPECT_EQ(result.transcript, banner() + menu() + warn("已取消"));
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt));
    session.send_line("x");
    ASSERT_TRUE(session.expect(kAgainPrompt));
    session.send_ctrl_c();
    RunResult result = session.wait();
    EXPECT_EQ(result.transcript,
              banner() + menu() + error("无效选项，请重试。") + "\n\n" + kAgainPrompt + warn("已取消"));
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST_F(MenuTest, EndOfInputAtTheChoiceIsFatal) {
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_eof();
  RunResult result = session.wait();
  EXPECT_EQ(result.transcript, banner() + menu() + error("致命错误: 输入已结束 (EOF)"));
  // The line says fatal, yet the status is 0, unlike the 1 of a settings failure.
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MenuTest, OutputToAFileKeepsTheEscapeBytes) {
  // 7 is an invalid choice and n declines the return to the menu, so the input covers the whole
  // run.
  RunResult result = run_with_files(dir.path(), "7\nn\n");
  EXPECT_EQ(result.transcript,
            banner() + menu() + error("无效选项，请重试。") + "\n\n" + kAgainPrompt + info("再见！👋"));
  // The colour code is spelled out here so that the check does not depend on the helper that
  // builds the expected text.
  EXPECT_NE(result.transcript.find("\x1b[31m[✗] "), std::string::npos);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MenuTest, ReturningManyTimesKeepsWorking) {
  PtySession session(dir.path());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(session.expect(kChoicePrompt)) << i;
    session.send_line("0");
    ASSERT_TRUE(session.expect(kAgainPrompt)) << i;
    session.send_line("y");
  }
  // The last "y" brings up one more menu, which has to be answered to end the run.
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_line("5");
  RunResult result = session.wait();
  EXPECT_EQ(result.exit_status, 0);
  // Only the end is compared; the rounds before it were followed prompt by prompt.
  EXPECT_TRUE(result.transcript.ends_with(menu() + info("再见！👋")));
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

TEST_F(MenuTest, InputEdgesAtTheChoice) {
  struct TestCase {
    const char* name;
    std::string input;
    bool close_input;
    std::string ending;
  } cases[] = {
      // Piped answers whose last line has no line end are still answers.
      {"last line without a line end", "5", false, info("再见！👋")},
      {"no input at all", "", false, error("致命错误: 输入已结束 (EOF)")},
      // Started with standard input closed: the end of input, not a hang.
      {"standard input closed", "", true, error("致命错误: 输入已结束 (EOF)")},
  };
  for (const auto& c : cases) {
    // An empty input is still an open one that ends at once; close_input covers the separate case
    // of no open standard input.
    RunResult result = run_with_files(dir.path(), c.input, {}, c.close_input);
    EXPECT_EQ(result.transcript, banner() + menu() + c.ending) << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::testing

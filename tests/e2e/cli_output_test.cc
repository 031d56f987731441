// Where output goes besides the screen: the --log file (its records, mode, appending, the run
// marker, rotation), colour by terminal, --color and NO_COLOR in a command and in the menu,
// and a loop's countdown where standard output is no terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "support/child_process.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

class CliOutputTest : public ::testing::Test {
 protected:
  CliOutputTest() {
    dir.write("config/config.json", base_config(service.base_url()).dump(2));
    dir.write("accounts.txt", "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80\n");
  }
  // The log's records without their time stamps.
  std::string log_records(const std::string& name = "logs.txt") const {
    return std::regex_replace(dir.read(name), std::regex(kStamp), "");
  }
  // The folder as the program sees it once it has gone there.
  std::string real_dir() const { return std::filesystem::canonical(dir.path()).string(); }
  static constexpr const char* kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )";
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
  // The first run's records are still there, before the second run's; each run opens with
  // its marker.
  const std::string first_run = "tarnwick 2.0 开始: tarnwick --log logs.txt checkin（目录 " + real_dir() +
                                "）\n[⟳] 开始每日打卡流程\n"
                                "[✓] 处理钱包 1/1: 0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266\n"
                                "[✅] 打卡成功！\n";
  EXPECT_TRUE(without_stamps.starts_with(first_run)) << without_stamps;
  EXPECT_NE(without_stamps.find("[✅] 完成: 成功 1，失败 0\ntarnwick 2.0 开始: tarnwick -C " + dir.path() +
                                " --log logs.txt checkin（目录 " + real_dir() + "）\n[⟳] 开始每日打卡流程\n"),
            std::string::npos)
      << without_stamps;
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

// A command colours only a terminal, unless --color says otherwise; NO_COLOR takes the colour
// away unless --color asks for it; the menu's colours show wherever it runs.
TEST_F(CliOutputTest, ColourByTerminalColorOptionAndNoColor) {
  struct TestCase {
    const char* what;
    bool terminal;
    std::vector<std::string> options;
    std::string no_color;
    bool escapes;
  };
  const TestCase cases[] = {
      {"terminal", true, {}, "", true},
      {"terminal, NO_COLOR", true, {}, "1", false},
      {"terminal, auto, NO_COLOR", true, {"--color=auto"}, "1", false},
      {"terminal, never", true, {"--color=never"}, "", false},
      {"file", false, {}, "", false},
      {"file, auto", false, {"--color=auto"}, "", false},
      {"file, always", false, {"--color=always"}, "", true},
      {"file, always beats NO_COLOR", false, {"--color=always"}, "1", true},
  };
  const std::string plain_summary = "[✅] 完成: 成功 1，失败 0\n";
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<std::string> args = test.options;
    args.push_back("checkin");
    const std::map<std::string, std::string> env{{"NO_COLOR", test.no_color}};
    std::string out;
    if (test.terminal) {
      PtySession session(dir.path(), env, TARNWICK_BINARY, args);
      const RunResult result = session.wait();
      EXPECT_EQ(result.exit_status, 0) << result.transcript;
      out = result.transcript;
    } else {
      const SplitRun run = run_split(dir.path(), args, env);
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_EQ(run.err, "");
      out = run.out;
    }
    EXPECT_EQ(out.find('\x1b') != std::string::npos, test.escapes) << out;
    EXPECT_TRUE(out.ends_with(test.escapes ? success("完成: 成功 1，失败 0") : plain_summary)) << out;
  }
}

TEST_F(CliOutputTest, TheMenuKeepsItsColoursInAFileUnlessNoColorOrNever) {
  struct TestCase {
    std::vector<std::string> options;
    std::string no_color;
    bool escapes;
  };
  const std::string end = "[✗] 无效选项，请重试。\n\n\n返回主菜单？(y/n): [✓] 再见！👋\n";
  for (const TestCase& test : {TestCase{{}, "", true}, TestCase{{"--color=auto"}, "", true},
                               TestCase{{}, "1", false}, TestCase{{"--color=never"}, "", false}}) {
    SCOPED_TRACE(test.no_color + (test.options.empty() ? "" : test.options[0]));
    const RunResult result =
        run_with_files(dir.path(), "7\nn\n", {{"NO_COLOR", test.no_color}}, false, test.options);
    EXPECT_EQ(result.exit_status, 0);
    if (test.escapes)
      EXPECT_TRUE(result.transcript.starts_with(banner() + menu())) << result.transcript;
    else
      EXPECT_EQ(result.transcript.find('\x1b'), std::string::npos) << result.transcript;
    EXPECT_TRUE(result.transcript.ends_with(
        test.escapes ? error("无效选项，请重试。") + "\n\n" + kAgainPrompt + info("再见！👋") : end))
        << result.transcript;
  }
}

// Into a file or the journal a loop's countdown is one line when it starts and one when it
// ends, never a line redrawn every second; on a terminal it is redrawn as ever.
TEST_F(CliOutputTest, ACommandsCountdownOutsideATerminalIsOneLineAtItsStartAndOneAtItsEnd) {
  // No wallets: every pass is one line, and the interval is a little over a second.
  dir.write("accounts.txt", "");
  nlohmann::ordered_json config = base_config(service.base_url());
  config["runtime"]["auto_run_interval_hours"] = 0.0003;
  dir.write("config/config.json", config.dump(2));
  const std::string pass = "[✗] 未找到任何私钥\n";
  struct TestCase {
    bool terminal;
    std::string between_passes;
  };
  for (const TestCase& test : {TestCase{false, "下次循环将在 1 秒后开始...\n倒计时结束\n"},
                               TestCase{true, "\r下次循环将在 1 秒后开始...\n"}}) {
    SCOPED_TRACE(test.terminal);
    const std::vector<std::string> args = {"--color=never", "run-all", "0.01", "--loop"};
    const std::string two_passes = pass + test.between_passes + pass;
    std::string out;
    if (test.terminal) {
      PtySession session(dir.path(), {{"PRIVATE_KEY_1", ""}}, TARNWICK_BINARY, args);
      ASSERT_TRUE(session.expect(two_passes)) << session.transcript();
      session.send_ctrl_c();
      const RunResult result = session.wait();
      EXPECT_EQ(result.exit_status, 130);
      out = result.transcript;
    } else {
      std::vector<std::string> argv = {TARNWICK_BINARY};
      argv.insert(argv.end(), args.begin(), args.end());
      ChildProcess child(argv, dir.path(), {{"PRIVATE_KEY_1", ""}});
      ASSERT_TRUE(child.wait_for_output(two_passes)) << child.output();
      const int status = child.stop(SIGINT);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
      out = child.output();
      EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    }
    EXPECT_TRUE(
        out.starts_with("[✓] 将按每 0.0003 小时循环运行全部功能。按 Ctrl+C 可停止循环。\n" + two_passes))
        << out;
    EXPECT_TRUE(out.ends_with("\n[⚠] 已停止自动循环。\n[✗] 完成: 成功 0，失败 0\n")) << out;
  }
}

// The first record of every run is its marker (the command line as typed, and the folder the
// run works in), the last its summary.
TEST_F(CliOutputTest, EachRunOpensTheLogWithItsMarkerAndEndsItWithItsSummary) {
  TempDir elsewhere;
  struct TestCase {
    std::string workdir;
    std::string log;
    std::vector<std::string> args;
    std::string marker;
    std::string last;
  };
  const TestCase cases[] = {
      {dir.path(),
       "logs.txt",
       {"--log", "logs.txt", "checkin"},
       "tarnwick --log logs.txt checkin",
       "[✅] 完成: 成功 1，失败 0"},
      // -C names the folder worked in; an argument a shell would split is quoted.
      {elsewhere.path(),
       "my log.txt",
       {"--color=never", "-C", dir.path(), "--log", "my log.txt", "checkin"},
       "tarnwick --color=never -C " + dir.path() + " --log 'my log.txt' checkin",
       "[✅] 完成: 成功 1，失败 0"},
      {dir.path(),
       "logs.txt",
       {"--log", "logs.txt", "mint", "1"},
       "tarnwick --log logs.txt mint 1",
       "[✗] 完成: 成功 0，失败 0"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.marker);
    std::remove((dir.path() + "/" + test.log).c_str());
    if (test.args.back() == "1") dir.write("accounts.txt", "");  // a run that finds no wallet
    run_split(test.workdir, test.args, {{"PRIVATE_KEY_1", ""}});
    const std::string records = log_records(test.log);
    EXPECT_TRUE(records.starts_with("tarnwick 2.0 开始: " + test.marker + "（目录 " + real_dir() + "）\n"))
        << records;
    EXPECT_TRUE(records.ends_with("\n" + test.last + "\n")) << records;
  }
}

// The log is a file of its own: a file the program reads or keeps keys in, however the path
// reaches it, is refused with status 2 before anything is written to it; so, at once, is what
// is no plain file.
TEST_F(CliOutputTest, ALogFileThatIsAnotherOfTheProgramsFilesIsRefused) {
  Json config = base_config(service.base_url());
  config["files"]["keystore"] = "keys";
  dir.write("config/config.json", config.dump(2));
  dir.write("wallets.json", "[]");
  dir.write("sent_transactions.json", "[\n]\n");
  dir.write("proxy.txt", "http://127.0.0.1:9\n");
  dir.write("keys/UTC--2024-01-01T00-00-00Z--0000", "{}");
  const std::string password = dir.write("secret/password.txt", "pw\n");
  ASSERT_EQ(::symlink("proxy.txt", (dir.path() + "/proxy-link").c_str()), 0);
  ASSERT_EQ(::link((dir.path() + "/accounts.txt").c_str(), (dir.path() + "/accounts-copy").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  struct TestCase {
    std::string log;
    std::string problem;
  };
  const auto taken = [](const std::string& log, const std::string& what) {
    return "日志文件 '" + log + "' 是" + what + "，不能用作日志";
  };
  const auto unusable = [](const std::string& log) { return "无法打开日志文件 '" + log + "': 不是普通文件"; };
  const TestCase cases[] = {
      {"config/config.json", taken("config/config.json", "配置文件 config/config.json")},
      {"./wallets.json", taken("./wallets.json", "钱包文件 wallets.json")},
      {"sent_transactions.json", taken("sent_transactions.json", "交易记录 sent_transactions.json")},
      {password, taken(password, "密码文件 " + password + "（TARNWICK_PASSWORD_FILE）")},
      {"accounts-copy", taken("accounts-copy", "账户文件 accounts.txt（files.accounts）")},
      {"proxy-link", taken("proxy-link", "代理文件 proxy.txt（files.proxy）")},
      {"keys/UTC--2024-01-01T00-00-00Z--0000",
       taken("keys/UTC--2024-01-01T00-00-00Z--0000", "密钥文件目录 keys（files.keystore）中的文件")},
      {"keys/run.log", taken("keys/run.log", "密钥文件目录 keys（files.keystore）中的文件")},
      {"fifo", unusable("fifo")},
      {"keys", unusable("keys")},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.log);
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file()) before[entry.path().string()] = read_file(entry.path().string());
    const SplitRun run =
        run_split(dir.path(), {"--log", c.log, "check"}, {{"TARNWICK_PASSWORD_FILE", password}});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarnwick: " + c.problem + "（用法见 tarnwick --help）\n");
    // Nothing was written, and nothing was left behind.
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file()) after[entry.path().string()] = read_file(entry.path().string());
    EXPECT_EQ(after, before);
  }
}

// logrotate renames the log (and may leave a new empty file, or nothing, at its name): the
// records after that go to the file the name now holds, which starts with a marker of the run,
// and the renamed one keeps what it had.
TEST_F(CliOutputTest, ARotatedLogIsReopenedBeforeTheNextRecord) {
  enum class After { kNothing, kNewFile, kRemoved };
  for (const After after : {After::kNothing, After::kNewFile, After::kRemoved}) {
    SCOPED_TRACE(static_cast<int>(after));
    std::remove((dir.path() + "/logs.txt").c_str());
    std::remove((dir.path() + "/logs.txt.1").c_str());
    PtySession session(dir.path(), {}, TARNWICK_BINARY, {"--log", "logs.txt", "checkin", "--loop"});
    ASSERT_TRUE(session.expect("\r下次打卡将在 86400 秒后开始..."));
    if (after == After::kRemoved) {
      ASSERT_EQ(std::remove((dir.path() + "/logs.txt").c_str()), 0);
    } else {
      ASSERT_EQ(std::rename((dir.path() + "/logs.txt").c_str(), (dir.path() + "/logs.txt.1").c_str()), 0);
      if (after == After::kNewFile) dir.write("logs.txt", "");
    }
    const std::string before = after == After::kRemoved ? "" : dir.read("logs.txt.1");
    session.send_ctrl_c();
    ASSERT_EQ(session.wait().exit_status, 130);
    // The new file starts by saying which run goes on in it.
    EXPECT_EQ(log_records(), "tarnwick 2.0 继续: tarnwick --log logs.txt checkin --loop（目录 " + real_dir() +
                                 "）\n倒计时结束\n[⚠] 已停止自动每日打卡。\n[✅] 完成: 成功 1，失败 0\n");
    if (after != After::kRemoved) {
      EXPECT_EQ(dir.read("logs.txt.1"), before);
      EXPECT_TRUE(log_records("logs.txt.1").ends_with("\n下次打卡将在 86400 秒后开始...\n")) << before;
    }
    if (after != After::kNewFile) {
      EXPECT_EQ(mode_of(dir.path() + "/logs.txt"), 0600u);
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing

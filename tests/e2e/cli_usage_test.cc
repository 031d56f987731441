// Help, version and bad command lines: what is written where, the status, and that a refused
// command line sends nothing and touches no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/expected_text.h"
#include "support/points_standin.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

std::set<std::string> files_under(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    names.insert(entry.path().string() + " " +
                 (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
  return names;
}

TEST(CliUsageTest, HelpAndVersionNeedNoSettings) {
  TempDir empty;
  struct TestCase {
    std::vector<std::string> args;
    std::vector<std::string> holds;
  };
  const TestCase cases[] = {
      {{"-V"}, {"tarnwick 2.0\n"}},
      {{"--version"}, {"tarnwick 2.0\n"}},
      {{"--help"},
       {"用法: tarnwick [-C DIR] [--log FILE] [--color=WHEN] [命令 [参数]]",
        "Usage: tarnwick [-C DIR] [--log FILE] [--color=WHEN] [COMMAND [ARGS]]", "  report [--json]",
        "  bridge AMOUNT [COUNT]", "  mint AMOUNT [COUNT]", "  deposit AMOUNT [COUNT]", "  checkin [--loop]",
        "  run-all AMOUNT [COUNT] [--loop]", "  create COUNT", "  check ", "  import-keys FILE",
        "退出状态:", "  130  被 Ctrl+C 中止", "  143  被 SIGTERM 中止", "  129  被 SIGHUP 中止",
        "  141  标准输出已关闭", "Exit status:", "  3    the run finished", "  143  stopped by SIGTERM",
        "  129  stopped by SIGHUP", "  141  standard output closed"}},
      {{"-C", "/nonexistent", "-h"}, {"用法: tarnwick"}},
      {{"create", "--help"}, {"用法: tarnwick [-C DIR] [--log FILE] create COUNT\n", "Usage: tarnwick"}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.args[0]);
    const SplitRun run = run_split(empty.path(), test.args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string& text : test.holds) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    // Chinese first.
    if (run.out.find("Usage") != std::string::npos) {
      EXPECT_LT(run.out.find("用法"), run.out.find("Usage"));
    }
  }
}

TEST(CliUsageTest, ABadCommandLineSendsNothingAndTouchesNoFile) {
  PointsStandin service;
  TempDir dir;
  dir.write("config/config.json", base_config(service.base_url()).dump(2));
  dir.write("accounts.txt", "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80\n");
  const std::set<std::string> before = files_under(dir.path());
  struct TestCase {
    std::vector<std::string> args;
    std::string line;
  };
  const TestCase cases[] = {
      {{"fly"}, "tarnwick: 未知命令 'fly'（用法见 tarnwick --help）\n"},
      {{"--log", "x.log", "--json"}, "tarnwick: 未知选项 '--json'（用法见 tarnwick --help）\n"},
      {{"create"}, "tarnwick: 命令 create 缺少参数 COUNT（用法见 tarnwick --help）\n"},
      {{"checkin", "now"}, "tarnwick: 命令 checkin 多出参数 'now'（用法见 tarnwick --help）\n"},
      {{"--log", "x.log", "bridge", "nan"},
       "tarnwick: AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 'nan'（用法见 tarnwick --help）\n"},
      {{"--log", "x.log", "create", "0"},
       "tarnwick: COUNT 应为不小于 1 的整数，而不是 '0'（用法见 tarnwick --help）\n"},
      {{"-C", "missing", "checkin"}, "tarnwick: 无法进入目录 'missing': 不存在（用法见 tarnwick --help）\n"},
      {{"--log", "no/such/dir/x.log", "checkin"},
       "tarnwick: 无法打开日志文件 'no/such/dir/x.log': 所在目录不存在（用法见 tarnwick --help）\n"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.line);
    const SplitRun run = run_split(dir.path(), test.args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, test.line);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
  EXPECT_EQ(files_under(dir.path()), before);
}

}  // namespace
}  // namespace tarnwick::testing

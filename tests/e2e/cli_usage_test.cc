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

// Snapshot for comparing a directory before and after: one string per entry at any depth, its path
// with a regular file's size or "dir". A set compares without regard to the order the iterator
// gives. An added, removed or resized file shows; contents and times are not looked at.
std::set<std::string> files_under(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    names.insert(entry.path().string() + " " +
                 (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
  return names;
}

// Columns a terminal gives `line`: two for East Asian wide characters, one for the rest.
std::size_t columns(const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    // Plain char may be signed; a byte such as 0xE7 would then be negative and count as a one-byte
    // character below.
    const unsigned char lead = line[i];
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Drops the length bits of the lead byte: for three bytes 0x7F >> 3 is 0x0F. 用 is E7 94 A8, so
    // the lead gives 7, the second byte makes it 0x1D4 and the third 0x7528.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    // The second condition keeps a sequence cut off at the end of the line from reading past it; i
    // then lands at or beyond the size and the outer loop stops.
    for (std::size_t k = 1; k < length && i + k < line.size(); ++k)
      point = (point << 6) | (line[i + k] & 0x3F);
    // Ideographs, Hangul, full-width forms and code points from 0x1F300 up count as wide. "用法: "
    // comes to 2 + 2 + 1 + 1 = 6 columns, though it is 8 bytes.
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                      (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                      (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                      (point >= 0xFFE0 && point <= 0xFFE6) || point >= 0x1F300;
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

TEST(CliUsageTest, VersionNeedsNoSettings) {
  TempDir empty;
  for (const char* flag : {"-V", "--version"}) {
    const SplitRun run = run_split(empty.path(), {flag});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "tarnwick 2.0\n");
  }
}

// Help comes in one language, chosen by the locale as messages are; every line fits 80 columns.
TEST(CliUsageTest, HelpIsInTheLocalesLanguageAndFitsEightyColumns) {
  TempDir empty;
  const std::string chinese = "用法: tarnwick [-C DIR] [--log FILE]";
  const std::string english = "Usage: tarnwick [-C DIR] [--log FILE]";
  struct Locale {
    std::string lc_all, lc_messages, lang;
    bool in_chinese;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as not set:
  // German messages with a Chinese LANG give English, and zh_TW in LC_ALL beats both English
  // values. With no locale named, or with C or POSIX, help is Chinese.
  const Locale locales[] = {
      {"", "", "", true},
      {"", "", "C.UTF-8", true},
      {"", "", "POSIX", true},
      {"", "", "zh_CN.UTF-8", true},
      {"", "", "en_US.UTF-8", false},
      {"", "de_DE.UTF-8", "zh_CN.UTF-8", false},
      {"zh_TW.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", true},
      {"fr_FR.UTF-8", "", "zh_CN.UTF-8", false},
  };
  // Help is asked for alone, after a global option and after a command. Arguments such as the
  // COUNT of create are left out, yet status 0 is expected, so the help request has to win over
  // the error for a missing argument.
  const std::vector<std::vector<std::string>> command_lines = {
      {"--help"},          {"-C", "/nonexistent", "-h"}, {"create", "--help"}, {"run-all", "-h"},
      {"check", "--help"}, {"pending", "--help"},        {"replace", "-h"}};
  for (const Locale& locale : locales) {
    for (const std::vector<std::string>& args : command_lines) {
      SCOPED_TRACE(locale.lc_all + "|" + locale.lc_messages + "|" + locale.lang + " " + args.back() + " " +
                   args.front());
      const SplitRun run =
          run_split(empty.path(), args,
                    {{"LC_ALL", locale.lc_all}, {"LC_MESSAGES", locale.lc_messages}, {"LANG", locale.lang}});
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.err, "");
      // The other language's usage may appear nowhere. On the next line rfind with position 0 can
      // match at the very start alone, so it is a starts-with test.
      EXPECT_EQ(run.out.find(locale.in_chinese ? english : chinese), std::string::npos) << run.out;
      EXPECT_EQ(run.out.rfind(locale.in_chinese ? chinese : english, 0), 0u) << run.out;
      std::size_t begin = 0;
      for (std::size_t end; (end = run.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = run.out.substr(begin, end - begin);
        EXPECT_LE(columns(line), 80u) << line;
      }
    }
  }
}

TEST(CliUsageTest, GeneralHelpNamesEveryCommandAndTheExitStatuses) {
  TempDir empty;
  struct TestCase {
    std::string lang;
    // Fragments to find anywhere in the help. The newline ending a synopsis matters: "  check\n"
    // cannot be satisfied by the line for checkin. Fragments without one leave the rest of the
    // line's wording open.
    std::vector<std::string> holds;
  };
  const TestCase cases[] = {
      {"zh_CN.UTF-8",
       {"  report [--json | --csv [FILE]]\n",
        "  bridge AMOUNT [COUNT]\n",
        "  mint AMOUNT [COUNT]\n",
        "  deposit AMOUNT [COUNT]\n",
        "  checkin [--loop]\n",
        "  run-all AMOUNT [COUNT] [--loop]\n",
        "  create COUNT\n",
        "  check\n",
        "  import-keys FILE\n",
        "  pending [CHAIN]\n",
        "  replace POSITION CHAIN NONCE\n",
        "退出状态:",
        "  4    运行结束，没有失败",
        "  130  被 Ctrl+C 中止",
        "  143  被 SIGTERM 中止",
        "  129  被 SIGHUP 中止",
        "  141  标准输出已关闭",
        "  --wallets LIST       只处理",
        "  --wallets-file FILE  只处理",
        "  --failed             只处理",
        "  --shard K/N          只处理"}},
      {"en_US.UTF-8",
       {"  report [--json | --csv [FILE]]\n", "  bridge AMOUNT [COUNT]\n", "  create COUNT\n", "  check\n",
        "Exit status:", "  3    the run finished", "  4    the run finished; some",
        "  130  stopped by Ctrl+C", "  143  stopped by SIGTERM", "  129  stopped by SIGHUP",
        "  141  standard output closed", "  --wallets LIST       only", "  --wallets-file FILE  only",
        "  --failed             only", "  --shard K/N          only"}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.lang);
    const SplitRun run =
        run_split(empty.path(), {"--help"}, {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", test.lang}});
    for (const std::string& text : test.holds) EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  // A command's usage names the global options too; a synopsis that would pass 80 columns
  // goes on a line of its own, under the program's name.
  const struct {
    std::vector<std::string> args;
    std::string lang;
    // Expected start of the output. On one line run-all would take 51 + 32 = 83 columns in Chinese
    // and 84 in English, so it is broken, with the second part indented 15 or 16 columns to stand
    // under "[-C". In English import-keys needs 52 + 17 = 69 and stays whole.
    std::string usage;
  } one_command[] = {
      {{"create", "--help"}, "C", "用法: tarnwick [-C DIR] [--log FILE] [--color=WHEN] create COUNT\n"},
      {{"import-keys", "-h"},
       "en_US.UTF-8",
       "Usage: tarnwick [-C DIR] [--log FILE] [--color=WHEN] import-keys FILE\n"},
      {{"run-all", "--help"},
       "C",
       "用法: tarnwick [-C DIR] [--log FILE] [--color=WHEN]\n"
       "               run-all AMOUNT [COUNT] [--loop]\n"},
      {{"run-all", "--help"},
       "en_US.UTF-8",
       "Usage: tarnwick [-C DIR] [--log FILE] [--color=WHEN]\n"
       "                run-all AMOUNT [COUNT] [--loop]\n"},
  };
  for (const auto& test : one_command) {
    const SplitRun one = run_split(empty.path(), test.args, {{"LC_ALL", test.lang}});
    EXPECT_EQ(one.out.rfind(test.usage, 0), 0u) << one.out;
  }
  // The wallet options, in the usage of the commands they go with and no other.
  for (const char* command :
       {"report", "bridge", "mint", "deposit", "checkin", "run-all", "create", "check"}) {
    // Compares the text; two const char pointers would be compared by address. The whole word
    // counts, so checkin is not taken for check.
    const bool over_wallets = std::string_view(command) != "create" && std::string_view(command) != "check";
    for (const char* lang : {"C", "en_US.UTF-8"}) {
      const SplitRun one = run_split(empty.path(), {command, "--help"}, {{"LC_ALL", lang}});
      EXPECT_EQ(one.out.find("--wallets-file FILE") != std::string::npos, over_wallets) << one.out;
    }
  }
}

TEST(CliUsageTest, ABadCommandLineSendsNothingAndTouchesNoFile) {
  PointsStandin service;
  TempDir dir;
  // Settings that point at the local service and an account key are in place, so a command line
  // that got through would have something to work with, and requests to that service would show
  // below.
  dir.write("config/config.json", base_config(service.base_url()).dump(2));
  dir.write("accounts.txt", "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80\n");
  const std::set<std::string> before = files_under(dir.path());
  struct TestCase {
    std::vector<std::string> args;
    std::string line;
  };
  // Three rows put a good --log x.log before the mistake: the file must not be created on the way
  // to finding it, or the snapshot at the end differs.
  const TestCase cases[] = {
      {{"fly"}, "tarnwick: 未知命令 'fly'（用法见 tarnwick --help）\n"},
      {{"--log", "x.log", "--json"}, "tarnwick: 未知选项 '--json'（用法见 tarnwick --help）\n"},
      {{"create"}, "tarnwick: 命令 create 缺少参数 COUNT（用法见 tarnwick --help）\n"},
      {{"replace", "1", "goerli", "0"},
       "tarnwick: CHAIN 应为 sepolia 或 sova，而不是 'goerli'（用法见 tarnwick --help）\n"},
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
  // Checked once after the loop, so requests and files left by any of the runs show here.
  EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
  EXPECT_EQ(files_under(dir.path()), before);
}

}  // namespace
}  // namespace tarnwick::testing

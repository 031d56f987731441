// The command line: what each accepted form asks for, and the exact line of each refusal.
#include "app/cli_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Runs argument lists through parse_arguments and compares the outcome with tables. A parse gives
// either an invocation or a problem text, and the tests check both sides, so that a refusal leaves
// no half-filled invocation behind. The tables for --csv and for the wallet options go through
// accepted(), which checks the refusal itself and hands back an invocation only for rows that
// should pass; the other tests compare in their own loops. The helper here puts brackets around
// the arguments, so that empty ones and ones with spaces stay visible in a failure's trace.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "[" + arg + "]";
  return text;
}

// The invocation `args` give when `problem` is empty; otherwise checks that they are refused
// with exactly that problem, and gives nothing.
std::optional<Invocation> accepted(const std::vector<std::string>& args, const std::string& problem) {
  const ParsedArguments parsed = parse_arguments(args);
  // Compared for accepted rows as well, whose problem has to be empty.
  EXPECT_EQ(parsed.problem, problem);
  if (!problem.empty()) {
    EXPECT_FALSE(parsed.invocation);
    return std::nullopt;
  }
  // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
  // value. If parsing failed, the caller gets an empty optional and skips its field checks.
  EXPECT_TRUE(parsed.invocation);
  return parsed.invocation;
}

// Shows the defaults too: without a command word the command is kMenu, the amount is 0 and the
// count is 1. Numbers are read as decimal, so "007" is a count of 7, and an amount may lack digits
// on one side of the point, as in ".5" and "5.".
TEST(CliArgsTest, AcceptedFormsGiveTheirInvocation) {
  struct TestCase {
    std::vector<std::string> args;
    Command command;
    double amount;
    std::int64_t count;
    bool json, loop, help, version;
    // One entry for each -C, in the order given; a repeat adds a directory and does not replace
    // the one before.
    std::vector<std::string> dirs;
    std::optional<std::string> log;
  };
  const TestCase cases[] = {
      {{}, Command::kMenu, 0, 1, false, false, false, false, {}, {}},
      {{"--log", "run.log"}, Command::kMenu, 0, 1, false, false, false, false, {}, "run.log"},
      {{"-C", "a", "-C", "b", "check"}, Command::kCheck, 0, 1, false, false, false, false, {"a", "b"}, {}},
      {{"report", "--json"}, Command::kReport, 0, 1, true, false, false, false, {}, {}},
      {{"bridge", "0.01"}, Command::kBridge, 0.01, 1, false, false, false, false, {}, {}},
      {{"mint", ".5", "007"}, Command::kMint, 0.5, 7, false, false, false, false, {}, {}},
      {{"deposit", "5.", "2"}, Command::kDeposit, 5.0, 2, false, false, false, false, {}, {}},
      {{"checkin", "--loop"}, Command::kCheckin, 0, 1, false, true, false, false, {}, {}},
      {{"run-all", "--loop", "0", "3"}, Command::kRunAll, 0, 3, false, true, false, false, {}, {}},
      {{"create", "100000"}, Command::kCreate, 0, 100000, false, false, false, false, {}, {}},
      {{"-h"}, Command::kMenu, 0, 1, false, false, true, false, {}, {}},
      {{"-C", "x", "--version"}, Command::kMenu, 0, 1, false, false, false, true, {"x"}, {}},
      // Help wins over arguments that are not looked at yet.
      {{"bridge", "abc", "--help"}, Command::kBridge, 0, 1, false, false, true, false, {}, {}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const ParsedArguments parsed = parse_arguments(test.args);
    // Fatal, because the invocation is dereferenced on the next line.
    ASSERT_TRUE(parsed.invocation) << parsed.problem;
    const Invocation& got = *parsed.invocation;
    EXPECT_EQ(got.command, test.command);
    // Exact equality is meant: the text 0.01 has to give the same double as the literal 0.01.
    EXPECT_EQ(got.amount, test.amount);
    EXPECT_EQ(got.count, test.count);
    EXPECT_EQ(got.json, test.json);
    EXPECT_EQ(got.loop, test.loop);
    EXPECT_EQ(got.show_help, test.help);
    EXPECT_EQ(got.show_version, test.version);
    EXPECT_EQ(got.directories, test.dirs);
    EXPECT_EQ(got.log_file, test.log);
  }
  // A waiting transaction's place: the wallet, the network and the nonce; pending's network.
  const std::vector<std::string> replace = {"replace", "12", "sova", "18446744073709551615", "--dry-run"};
  // The nonce is 2^64 - 1, the largest that 64 bits hold; one more is refused in the table of
  // refusals. The position counts from 1.
  const ParsedArguments replacing = parse_arguments(replace);
  ASSERT_TRUE(replacing.invocation) << replacing.problem;
  EXPECT_EQ(replacing.invocation->command, Command::kReplace);
  EXPECT_EQ(replacing.invocation->position, 12u);
  EXPECT_EQ(replacing.invocation->chain, std::optional<std::string>("sova"));
  EXPECT_EQ(replacing.invocation->nonce, 18446744073709551615u);
  EXPECT_TRUE(replacing.invocation->dry_run);
  // The first element spells out the pair type because the second, a bare braced list, gives the
  // loop nothing to deduce a type from.
  for (const auto& [args, chain] :
       {std::pair<std::vector<std::string>, std::optional<std::string>>{{"pending"}, std::nullopt},
        {{"pending", "sepolia"}, "sepolia"}}) {
    const ParsedArguments listing = parse_arguments(args);
    ASSERT_TRUE(listing.invocation) << listing.problem;
    EXPECT_EQ(listing.invocation->command, Command::kPending);
    EXPECT_EQ(listing.invocation->chain, chain);
  }
  // A file argument is taken as given; one that starts with a dash is an option.
  const std::vector<std::string> import = {"import-keys", "keys/old accounts.txt"};
  // The path has a space in it and has to arrive whole, as one argument.
  const ParsedArguments parsed = parse_arguments(import);
  ASSERT_TRUE(parsed.invocation) << parsed.problem;
  EXPECT_EQ(parsed.invocation->command, Command::kImportKeys);
  EXPECT_EQ(parsed.invocation->file, "keys/old accounts.txt");
}

// An unknown option is reported even with --help after it. An option that belongs before the
// command, such as --log, is refused after it as one the command does not have.
TEST(CliArgsTest, RefusalsNameTheProblem) {
  struct TestCase {
    std::vector<std::string> args;
    // The full text, compared exactly. Bytes that a terminal would act on appear escaped: an ESC
    // in the argument is shown as the four characters \x1b.
    std::string problem;
  };
  // The numeric rows sit on the edges. An AMOUNT takes no sign, exponent, hex prefix or comma; 400
  // nines overflow a double, and a 1 after 400 zeros is too small for one. For COUNT,
  // 9223372036854775807 still reads as an integer and gets the message about the maximum of
  // 100000, while one more does not fit 64 bits and gets the message about the form.
  const TestCase cases[] = {
      {{"frobnicate"}, "未知命令 'frobnicate'"},
      {{"--colour"}, "未知选项 '--colour'"},
      {{"--colour", "--help"}, "未知选项 '--colour'"},
      {{"-C"}, "选项 -C 缺少目录 DIR"},
      {{"--log"}, "选项 --log 缺少文件 FILE"},
      {{"--log", "a", "--log", "b"}, "选项 --log 只能给一次"},
      {{"check", "--log", "a"}, "命令 check 没有选项 '--log'"},
      {{"report", "--loop"}, "命令 report 没有选项 '--loop'"},
      {{"bridge"}, "命令 bridge 缺少参数 AMOUNT"},
      {{"create"}, "命令 create 缺少参数 COUNT"},
      {{"check", "now"}, "命令 check 多出参数 'now'"},
      {{"import-keys"}, "命令 import-keys 缺少参数 FILE"},
      {{"import-keys", "a.txt", "b.txt"}, "命令 import-keys 多出参数 'b.txt'"},
      {{"import-keys", "-a.txt"}, "命令 import-keys 没有选项 '-a.txt'"},
      {{"mint", "1", "2", "3"}, "命令 mint 多出参数 '3'"},
      {{"bridge", "-1"}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '-1'"},
      {{"bridge", "1e-3"}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '1e-3'"},
      {{"bridge", "inf"}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 'inf'"},
      {{"bridge", "0x10"}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '0x10'"},
      {{"bridge", "1,5"}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '1,5'"},
      {{"bridge", "."}, "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '.'"},
      {{"bridge", std::string(400, '9')},
       "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '" + std::string(400, '9') + "'"},
      {{"bridge", "0." + std::string(400, '0') + "1"},
       "AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 '0." + std::string(400, '0') + "1'"},
      {{"run-all", "1", "0"}, "COUNT 应为不小于 1 的整数，而不是 '0'"},
      {{"create", "2.5"}, "COUNT 应为不小于 1 的整数，而不是 '2.5'"},
      {{"create", "+3"}, "COUNT 应为不小于 1 的整数，而不是 '+3'"},
      {{"create", "9223372036854775808"}, "COUNT 应为不小于 1 的整数，而不是 '9223372036854775808'"},
      // Every wallet made is held until the one save, and every one shown must be saved.
      {{"create", "100001"}, "COUNT 一次最多为 100000，而不是 '100001'"},
      {{"create", "9223372036854775807"}, "COUNT 一次最多为 100000，而不是 '9223372036854775807'"},
      {{"create", "1\x1b[2J"}, "COUNT 应为不小于 1 的整数，而不是 '1\\x1b[2J'"},
      {{"pending", "mainnet"}, "CHAIN 应为 sepolia 或 sova，而不是 'mainnet'"},
      {{"pending", "Sepolia"}, "CHAIN 应为 sepolia 或 sova，而不是 'Sepolia'"},
      {{"pending", "sova", "sepolia"}, "命令 pending 多出参数 'sepolia'"},
      {{"pending", "--dry-run"}, "命令 pending 没有选项 '--dry-run'"},
      {{"replace"}, "命令 replace 缺少参数 POSITION"},
      {{"replace", "1"}, "命令 replace 缺少参数 CHAIN"},
      {{"replace", "1", "sova"}, "命令 replace 缺少参数 NONCE"},
      {{"replace", "0", "sova", "3"}, "POSITION 应为钱包的序号（不小于 1 的整数），而不是 '0'"},
      {{"replace", "x", "sova", "3"}, "POSITION 应为钱包的序号（不小于 1 的整数），而不是 'x'"},
      {{"replace", "1", "sova,sepolia", "3"}, "CHAIN 应为 sepolia 或 sova，而不是 'sova,sepolia'"},
      {{"replace", "1", "sova", "-1"}, "NONCE 应为不小于 0 的整数，而不是 '-1'"},
      {{"replace", "1", "sova", "0x3"}, "NONCE 应为不小于 0 的整数，而不是 '0x3'"},
      {{"replace", "1", "sova", "18446744073709551616"},
       "NONCE 应为不小于 0 的整数，而不是 '18446744073709551616'"},
      {{"replace", "1", "sova", "3", "4"}, "命令 replace 多出参数 '4'"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const ParsedArguments parsed = parse_arguments(test.args);
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.problem, test.problem);
  }
  // The line for the user adds the program's name in front, a pointer to --help and the line feed;
  // the problem itself carries none of these.
  EXPECT_EQ(usage_error_line("未知命令 'x'"), "tarnwick: 未知命令 'x'（用法见 tarnwick --help）\n");
}

// The argument right after --csv is taken as the file where it can be one: "-5.csv" is accepted
// despite its dash, whereas "-x" is refused as an option and "--help" still asks for help. A file
// name ahead of --csv is an extra argument, and an empty name is refused.
TEST(CliArgsTest, CsvTakesAnOptionalFileRightAfterIt) {
  struct TestCase {
    std::vector<std::string> args;
    bool help;
    // A lone "-" gives none as well, just like leaving the file out.
    std::optional<std::string> file;  // none: standard output
    std::string problem;              // empty: accepted
  };
  const TestCase cases[] = {
      {{"report", "--csv"}, false, {}, ""},
      {{"report", "--csv", "-"}, false, {}, ""},
      {{"report", "--csv", "out/钱包 报告.csv"}, false, "out/钱包 报告.csv", ""},
      {{"report", "--csv", "-5.csv"}, false, "-5.csv", ""},
      {{"report", "--csv", "--help"}, true, {}, ""},
      {{"report", "--csv", "a.csv", "b.csv"}, false, {}, "命令 report 多出参数 'b.csv'"},
      {{"report", "a.csv", "--csv"}, false, {}, "命令 report 多出参数 'a.csv'"},
      {{"report", "--csv", "-x"}, false, {}, "命令 report 没有选项 '-x'"},
      {{"report", "--csv", ""}, false, {}, "选项 --csv 的文件名为空"},
      {{"report", "--csv", "--csv"}, false, {}, "选项 --csv 只能给一次"},
      {{"report", "--json", "--csv", "a.csv"}, false, {}, "选项 --json 不能与 --csv 同时使用"},
      {{"checkin", "--csv"}, false, {}, "命令 checkin 没有选项 '--csv'"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const std::optional<Invocation> got = accepted(test.args, test.problem);
    // For a refused row accepted() has already checked the message, so nothing is left to compare.
    if (!got) continue;
    EXPECT_EQ(got->show_help, test.help);
    EXPECT_TRUE(got->csv);
    EXPECT_EQ(got->csv_file, test.file);
  }
}

// The value has to be joined with "=", so in "--color checkin" the next word is not taken as the
// value and the bare option is refused. Unlike --log and --jobs, a repeat is allowed and the last
// one counts: never followed by always gives kAlways.
TEST(CliArgsTest, ColorIsAGlobalOptionOfThreeValues) {
  struct TestCase {
    std::vector<std::string> args;
    std::optional<ColorChoice> choice;  // none: refused
    std::string problem;
  };
  const std::string form = "选项 --color 应写作 --color=auto、--color=always 或 --color=never，而不是 ";
  const TestCase cases[] = {
      {{"checkin"}, ColorChoice::kAuto, ""},
      {{"--color=auto", "checkin"}, ColorChoice::kAuto, ""},
      {{"--color=always", "-C", "x", "checkin"}, ColorChoice::kAlways, ""},
      {{"--color=never"}, ColorChoice::kNever, ""},
      {{"--color=never", "--color=always", "check"}, ColorChoice::kAlways, ""},
      {{"--color", "checkin"}, std::nullopt, form + "'--color'"},
      {{"--color=yes", "checkin"}, std::nullopt, form + "'--color=yes'"},
      {{"--color=", "checkin"}, std::nullopt, form + "'--color='"},
      {{"checkin", "--color=never"}, std::nullopt, "命令 checkin 没有选项 '--color=never'"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const ParsedArguments parsed = parse_arguments(test.args);
    // A refused row has no invocation to read, so it ends here, before the fatal check below.
    if (!test.choice) {
      EXPECT_FALSE(parsed.invocation);
      EXPECT_EQ(parsed.problem, test.problem);
      continue;
    }
    ASSERT_TRUE(parsed.invocation) << parsed.problem;
    EXPECT_EQ(parsed.invocation->color, *test.choice);
  }
}

// Leading zeros do not switch to octal: "064" is 64. A second --jobs is refused even when both
// numbers are valid, and after the command the option is not recognised.
TEST(CliArgsTest, JobsIsAGlobalOptionOfAWholeNumberFromOne) {
  struct TestCase {
    std::vector<std::string> args;
    // Staying empty when the option is absent keeps "not given" apart from a given 1.
    std::optional<std::size_t> jobs;  // none: not given
    std::string problem;              // empty: accepted
  };
  const std::string form = "选项 --jobs 应为不小于 1 的整数，而不是 ";
  const TestCase cases[] = {
      {{"checkin"}, std::nullopt, ""},
      {{"--jobs", "4", "bridge", "0.01"}, 4, ""},
      {{"-C", "x", "--jobs", "064", "--log", "a", "report", "--json"}, 64, ""},
      {{"--jobs", "1"}, 1, ""},
      {{"--jobs"}, std::nullopt, "选项 --jobs 缺少数目 N"},
      {{"--jobs", "0", "checkin"}, std::nullopt, form + "'0'"},
      {{"--jobs", "-2", "checkin"}, std::nullopt, form + "'-2'"},
      {{"--jobs", "2.5", "checkin"}, std::nullopt, form + "'2.5'"},
      {{"--jobs", "four", "checkin"}, std::nullopt, form + "'four'"},
      {{"--jobs", "", "checkin"}, std::nullopt, form + "''"},
      {{"--jobs", "2", "--jobs", "3", "checkin"}, std::nullopt, "选项 --jobs 只能给一次"},
      {{"checkin", "--jobs", "4"}, std::nullopt, "命令 checkin 没有选项 '--jobs'"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const ParsedArguments parsed = parse_arguments(test.args);
    EXPECT_EQ(parsed.problem, test.problem);
    if (!test.problem.empty()) {
      EXPECT_FALSE(parsed.invocation);
      continue;
    }
    ASSERT_TRUE(parsed.invocation);
    EXPECT_EQ(parsed.invocation->jobs, test.jobs);
  }
}

// The option may stand anywhere after its command, also between the arguments, without shifting
// them: in "deposit 0.5 --dry-run 3" the 3 is still read as the count. Before the command it is
// unknown, and together with --loop it is refused.
TEST(CliArgsTest, DryRunBelongsToTheCommandsThatSend) {
  struct TestCase {
    std::vector<std::string> args;
    std::string problem;  // empty: accepted as a dry run
  };
  const TestCase cases[] = {
      {{"bridge", "0.01", "2", "--dry-run"}, ""},
      {{"mint", "--dry-run", "1"}, ""},
      {{"deposit", "0.5", "--dry-run", "3"}, ""},
      {{"run-all", "0.01", "--dry-run"}, ""},
      {{"replace", "--dry-run", "1", "sepolia", "0"}, ""},
      {{"checkin", "--dry-run"}, "命令 checkin 没有选项 '--dry-run'"},
      {{"create", "2", "--dry-run"}, "命令 create 没有选项 '--dry-run'"},
      {{"report", "--dry-run"}, "命令 report 没有选项 '--dry-run'"},
      {{"--dry-run", "bridge", "0.01"}, "未知选项 '--dry-run'"},
      {{"run-all", "0.01", "--loop", "--dry-run"}, "选项 --dry-run 不能与 --loop 同时使用"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const ParsedArguments parsed = parse_arguments(test.args);
    if (!test.problem.empty()) {
      EXPECT_FALSE(parsed.invocation);
      EXPECT_EQ(parsed.problem, test.problem);
      continue;
    }
    ASSERT_TRUE(parsed.invocation) << parsed.problem;
    EXPECT_TRUE(parsed.invocation->dry_run);
  }
  // The flag has to be off when it was not asked for.
  EXPECT_FALSE(parse_arguments(std::vector<std::string>{"bridge", "0.01"}).invocation->dry_run);
}

// The wallet options stand before the command, once each, one way of listing wallets at a
// time, and only for the commands that work over the configured wallets.
TEST(CliArgsTest, WalletOptionsAreGlobalAndOnlyForWalletCommands) {
  struct TestCase {
    std::vector<std::string> args;
    std::string problem;  // empty: accepted
    // The defaults let a refusal row stop after its problem. Accepted rows give the three in this
    // order: list, file, shard.
    std::optional<std::string> wallets = {}, wallets_file = {}, shard = {};
    bool failed = false;
  };
  // Shared by the rows whose list is malformed: position 0 or -0, a range that runs backwards, an
  // empty item, an open end, a space inside, or a number too large to hold.
  const std::string list_form =
      "选项 --wallets 应为钱包位置的列表（如 3、1-10,15，或 -5 表示最后 5 个），而不是 ";
  // Both ends of the range are covered: 1/1 is accepted, 0/3 and 4/3 are refused.
  const std::string shard_form = "选项 --shard 应写作 K/N（1 ≤ K ≤ N，如 2/3），而不是 ";
  // --shard may join --failed or --wallets because it divides a selection and does not list
  // wallets itself; the other three exclude one another. Without a command, --shard is refused
  // because the menu is not among the commands that take it. Placed after a command, these options
  // get a message of their own that says where they belong, unlike --jobs, which is reported there
  // as an option the command does not have.
  const TestCase cases[] = {
      {{"--wallets", "1-10,15", "bridge", "0.01"}, "", "1-10,15", {}, {}},
      {{"--wallets", "-5", "report", "--json"}, "", "-5", {}, {}},
      {{"--wallets-file", "retry.txt", "checkin", "--loop"}, "", {}, "retry.txt", {}},
      {{"--failed", "--shard", "2/3", "run-all", "0.01"}, "", {}, {}, "2/3", true},
      {{"--shard", "1/1", "--wallets", "3", "-C", "x", "mint", "1"}, "", "3", {}, "1/1"},
      {{"--wallets"}, "选项 --wallets 缺少列表 LIST"},
      {{"--wallets-file"}, "选项 --wallets-file 缺少文件 FILE"},
      {{"--shard"}, "选项 --shard 缺少 K/N"},
      {{"--wallets-file", "", "checkin"}, "选项 --wallets-file 的文件名为空"},
      {{"--wallets", "0", "checkin"}, list_form + "'0'"},
      {{"--wallets", "3-1", "checkin"}, list_form + "'3-1'"},
      {{"--wallets", "1,,2", "checkin"}, list_form + "'1,,2'"},
      {{"--wallets", "-0", "checkin"}, list_form + "'-0'"},
      {{"--wallets", "1-", "checkin"}, list_form + "'1-'"},
      {{"--wallets", "1 2", "checkin"}, list_form + "'1 2'"},
      {{"--wallets", "99999999999999999999999", "checkin"}, list_form + "'99999999999999999999999'"},
      {{"--shard", "0/3", "checkin"}, shard_form + "'0/3'"},
      {{"--shard", "4/3", "checkin"}, shard_form + "'4/3'"},
      {{"--shard", "3", "checkin"}, shard_form + "'3'"},
      {{"--wallets", "1", "--wallets", "2", "checkin"}, "选项 --wallets 只能给一次"},
      {{"--failed", "--failed", "checkin"}, "选项 --failed 只能给一次"},
      {{"--wallets", "1", "--failed", "checkin"},
       "选项 --wallets、--wallets-file 和 --failed 只能用其中一个"},
      {{"--wallets-file", "a", "--wallets", "1", "report"},
       "选项 --wallets、--wallets-file 和 --failed 只能用其中一个"},
      {{"--wallets", "1", "create", "2"},
       "选项 --wallets 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending"},
      {{"--failed", "check"},
       "选项 --failed 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending"},
      {{"--shard", "1/2"}, "选项 --shard 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending"},
      // replace's wallet is the one its POSITION names.
      {{"--wallets", "2", "replace", "2", "sova", "0"},
       "选项 --wallets 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending"},
      {{"bridge", "0.01", "--failed"}, "选项 --failed 是全局选项，应写在命令之前"},
      {{"checkin", "--wallets", "3"}, "选项 --wallets 是全局选项，应写在命令之前"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(joined(test.args));
    const std::optional<Invocation> got = accepted(test.args, test.problem);
    if (!got) continue;
    // The list and the shard are compared as typed: the parser checks their form but keeps the
    // text, so "1-10,15" comes back unexpanded.
    EXPECT_EQ(got->wallets, test.wallets);
    EXPECT_EQ(got->wallets_file, test.wallets_file);
    EXPECT_EQ(got->shard_text, test.shard);
    EXPECT_EQ(got->failed, test.failed);
  }
}

}  // namespace
}  // namespace tarnwick

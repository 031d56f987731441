/*
 * Turns the command line into an Invocation or into the text of a usage problem. parse_arguments
 * reads the global options up to the first word that is not an option; that word picks a row of
 * the command table, and parse_command reads the rest against this row. Options are stored before
 * the command is known, so checks that depend on the command or on combinations wait until the
 * end. Parsing stops at the first fault found, and the number readers accept plain digits, with a
 * decimal point for amounts, and no signs or spaces.
 */
#include "app/cli_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "console/safe_text.h"
#include "runs/creation_limit.h"

namespace tarnwick {
namespace {

// How a command treats one positional argument. With kNone the argument is skipped during
// assignment, so a word given for it ends up reported as surplus.
enum class Arg { kNone, kOptional, kRequired };

// What one command accepts. The defaults mean "not accepted", so a row names just what it allows,
// in the order of the fields here, as designated initializers require. The order in which words
// are assigned is fixed in parse_command and differs from this one: FILE, AMOUNT, COUNT, POSITION,
// CHAIN, NONCE.
struct CommandShape {
  std::string_view name;
  Command command;
  Arg amount = Arg::kNone;
  Arg count = Arg::kNone;
  bool json = false;
  bool loop = false;
  Arg file = Arg::kNone;
  bool dry_run = false;
  bool csv = false;
  Arg position = Arg::kNone;
  Arg chain = Arg::kNone;
  Arg nonce = Arg::kNone;
};

// The size must equal the number of rows. A larger one would leave a row with an empty name, which
// an empty argument on the command line would match. Command::kMenu has no row, so no word selects
// it.
constexpr std::array<CommandShape, 11> kCommands = {{
    {.name = "report", .command = Command::kReport, .json = true, .csv = true},
    {.name = "bridge",
     .command = Command::kBridge,
     .amount = Arg::kRequired,
     .count = Arg::kOptional,
     .dry_run = true},
    {.name = "mint",
     .command = Command::kMint,
     .amount = Arg::kRequired,
     .count = Arg::kOptional,
     .dry_run = true},
    {.name = "deposit",
     .command = Command::kDeposit,
     .amount = Arg::kRequired,
     .count = Arg::kOptional,
     .dry_run = true},
    {.name = "checkin", .command = Command::kCheckin, .loop = true},
    {.name = "run-all",
     .command = Command::kRunAll,
     .amount = Arg::kRequired,
     .count = Arg::kOptional,
     .loop = true,
     .dry_run = true},
    {.name = "create", .command = Command::kCreate, .count = Arg::kRequired},
    {.name = "check", .command = Command::kCheck},
    {.name = "import-keys", .command = Command::kImportKeys, .file = Arg::kRequired},
    {.name = "pending", .command = Command::kPending, .chain = Arg::kOptional},
    {.name = "replace",
     .command = Command::kReplace,
     .dry_run = true,
     .position = Arg::kRequired,
     .chain = Arg::kRequired,
     .nonce = Arg::kRequired},
}};

// The networks a chain argument may name: those of the settings.
constexpr std::array<std::string_view, 2> kNetworks = {"sepolia", "sova"};

// An argument as a usage error shows it: quoted, with anything a terminal would act on
// escaped, so a stray sequence in a cron line cannot steer the terminal that reads the mail.
std::string quoted_argument(std::string_view text) { return "'" + safe_text(text) + "'"; }

// "-1" and "-.5" are numbers given where a number belongs, so their fault is the number's.
bool looks_like_option(std::string_view arg) {
  // A lone "-" is not an option, which lets it stand for standard output after --csv.
  if (arg.size() < 2 || arg[0] != '-') return false;
  return !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

// The choice must be joined to the option by "=", in lower case. A bare "--color" yields nullopt
// and is reported by the caller, and the word after it is never taken as its value.
std::optional<ColorChoice> parse_color(std::string_view arg) {
  if (arg == "--color=auto") return ColorChoice::kAuto;
  if (arg == "--color=always") return ColorChoice::kAlways;
  if (arg == "--color=never") return ColorChoice::kNever;
  return std::nullopt;
}

// A result holds either an invocation or a problem: successful returns leave the problem text
// empty, and this one leaves the invocation unset.
ParsedArguments failure(std::string problem) { return {std::nullopt, std::move(problem)}; }

// Lets parse_command tell a misplaced wallet option from an unknown one. "--failed" belongs here
// although parse_arguments handles it apart from the other three, as it takes no value.
bool is_wallet_option(std::string_view arg) {
  return arg == "--wallets" || arg == "--wallets-file" || arg == "--failed" || arg == "--shard";
}

// The value a wallet option takes; false with the problem when it cannot.
bool take_wallet_option(std::string_view arg, const std::string& value, Invocation& invocation,
                        std::string& problem) {
  // Looks at what an earlier occurrence stored, so it has to run before the new value is written.
  const auto once = [&](bool given) {
    if (given) problem = fmt::format("选项 {} 只能给一次", arg);
    return !given;
  };
  if (arg == "--wallets") {
    if (!once(invocation.wallets.has_value())) return false;
    const auto positions = parse_position_list(value);
    if (!positions) {
      problem =
          fmt::format("选项 --wallets 应为钱包位置的列表（如 3、1-10,15，或 -5 表示最后 5 个），而不是 {}",
                      quoted_argument(value));
      return false;
    }
    // The text is kept beside the parsed positions; its presence is also what marks the option as
    // given, both for the repeat check and in wallet_options_problem.
    invocation.wallets = value;
    invocation.wallet_positions = *positions;
  } else if (arg == "--wallets-file") {
    if (!once(invocation.wallets_file.has_value())) return false;
    if (value.empty()) {
      problem = "选项 --wallets-file 的文件名为空";
      return false;
    }
    invocation.wallets_file = value;
  } else {
    // Whatever is not one of the two names above is read as a shard, so callers may pass just the
    // three options that take a value.
    if (!once(invocation.shard.has_value())) return false;
    invocation.shard = parse_shard(value);
    if (!invocation.shard) {
      problem =
          fmt::format("选项 --shard 应写作 K/N（1 ≤ K ≤ N，如 2/3），而不是 {}", quoted_argument(value));
      return false;
    }
    invocation.shard_text = value;
  }
  return true;
}

// The wallet options against the command they were given for.
std::string wallet_options_problem(const Invocation& invocation) {
  // Picks one given option to name in the message, in this fixed order and not in the order typed.
  const char* given = invocation.wallets        ? "--wallets"
                      : invocation.wallets_file ? "--wallets-file"
                      : invocation.failed       ? "--failed"
                      : invocation.shard        ? "--shard"
                                                : nullptr;
  if (given == nullptr) return {};
  if (!works_over_wallets(invocation.command))
    return fmt::format("选项 {} 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending", given);
  // --shard is left out of the sum because it may be combined with one of the others. For a wallet
  // command, "--failed --shard 2/3" counts 1 and passes, while "--wallets 3 --failed" counts 2 and
  // is refused.
  if (int{invocation.wallets.has_value()} + int{invocation.wallets_file.has_value()} +
          int{invocation.failed} >
      1)
    return "选项 --wallets、--wallets-file 和 --failed 只能用其中一个";
  return {};
}

// The command's own arguments, after its name.
ParsedArguments parse_command(const CommandShape& shape, Invocation invocation,
                              std::span<const std::string> args) {
  // Words are collected first and given their meaning after the loop, so a command's options may
  // stand before, between or after them. The views point into args and hold no copies.
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help returns before the arguments are checked for completeness, so "bridge --help" works
    // without an AMOUNT. A fault in an earlier word is still reported first.
    if (arg == "-h" || arg == "--help") {
      invocation.show_help = true;
      return {std::move(invocation), {}};
    }
    if (arg == "--json" && shape.json) {
      invocation.json = true;
    } else if (arg == "--csv" && shape.csv) {
      if (invocation.csv) return failure("选项 --csv 只能给一次");
      invocation.csv = true;
      // The file is optional, so only what cannot be an option is taken for it; "-" (and no
      // file) is standard output, as for most tools.
      if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
        const std::string& file = args[++i];
        if (file.empty()) return failure("选项 --csv 的文件名为空");
        if (file != "-") invocation.csv_file = file;
      }
    } else if (arg == "--loop" && shape.loop) {
      invocation.loop = true;
    } else if (arg == "--dry-run" && shape.dry_run) {
      invocation.dry_run = true;
    } else if (is_wallet_option(arg)) {
      return failure(fmt::format("选项 {} 是全局选项，应写在命令之前", arg));
    } else if (looks_like_option(arg)) {
      // An option that exists but is not in this command's row arrives here too, such as "--loop"
      // after mint.
      return failure(fmt::format("命令 {} 没有选项 {}", shape.name, quoted_argument(arg)));
    } else {
      positional.push_back(arg);
    }
  }
  // A cursor over the collected words; both lambdas see its current value. For "replace 3 sova 12"
  // it hands 3 to POSITION, "sova" to CHAIN and 12 to NONCE. An optional argument has to be the
  // last one a command uses, since it takes whatever word comes next.
  std::size_t next = 0;
  const auto missing = [&](Arg arg) { return arg == Arg::kRequired && next >= positional.size(); };
  const auto given = [&](Arg arg) { return arg != Arg::kNone && next < positional.size(); };
  if (missing(shape.file)) return failure(fmt::format("命令 {} 缺少参数 FILE", shape.name));
  if (given(shape.file)) invocation.file = positional[next++];
  if (missing(shape.amount)) return failure(fmt::format("命令 {} 缺少参数 AMOUNT", shape.name));
  if (given(shape.amount)) {
    const std::string_view text = positional[next++];
    const auto amount = parse_plain_amount(text);
    if (!amount)
      return failure(
          fmt::format("AMOUNT 应为不小于 0 的十进制数（如 0.01），而不是 {}", quoted_argument(text)));
    invocation.amount = *amount;
  }
  if (missing(shape.count)) return failure(fmt::format("命令 {} 缺少参数 COUNT", shape.name));
  if (given(shape.count)) {
    const std::string_view text = positional[next++];
    const auto count = parse_positive_count(text);
    if (!count) return failure(fmt::format("COUNT 应为不小于 1 的整数，而不是 {}", quoted_argument(text)));
    // The upper limit holds for create alone; other commands accept any count that
    // parse_positive_count can read.
    if (shape.command == Command::kCreate && *count > kMaxNewWallets)
      return failure(fmt::format("COUNT 一次最多为 {}，而不是 {}", kMaxNewWallets, quoted_argument(text)));
    invocation.count = *count;
  }
  if (missing(shape.position)) return failure(fmt::format("命令 {} 缺少参数 POSITION", shape.name));
  if (given(shape.position)) {
    const std::string_view text = positional[next++];
    // Zero is refused, so the stored position counts from 1 and needs one subtracted before it can
    // index a list.
    const auto position = parse_positive_count(text);
    if (!position)
      return failure(
          fmt::format("POSITION 应为钱包的序号（不小于 1 的整数），而不是 {}", quoted_argument(text)));
    invocation.position = static_cast<std::size_t>(*position);
  }
  if (missing(shape.chain)) return failure(fmt::format("命令 {} 缺少参数 CHAIN", shape.name));
  if (given(shape.chain)) {
    const std::string_view text = positional[next++];
    // The comparison is exact, so "Sova" is refused. The message spells the names out by hand and
    // has to be changed together with kNetworks.
    if (std::find(kNetworks.begin(), kNetworks.end(), text) == kNetworks.end())
      return failure(fmt::format("CHAIN 应为 sepolia 或 sova，而不是 {}", quoted_argument(text)));
    invocation.chain = std::string(text);
  }
  if (missing(shape.nonce)) return failure(fmt::format("命令 {} 缺少参数 NONCE", shape.name));
  if (given(shape.nonce)) {
    const std::string_view text = positional[next++];
    // Zero is a valid nonce, so the count reader, which starts at 1, cannot serve here.
    const auto nonce = parse_nonce(text);
    if (!nonce) return failure(fmt::format("NONCE 应为不小于 0 的整数，而不是 {}", quoted_argument(text)));
    invocation.nonce = *nonce;
  }
  // Words left after assignment are surplus, and the first of them is named: "check foo" is
  // refused because of foo.
  if (next < positional.size())
    return failure(fmt::format("命令 {} 多出参数 {}", shape.name, quoted_argument(positional[next])));
  // Both want standard output, and one report is read for one form.
  if (invocation.json && invocation.csv) return failure("选项 --json 不能与 --csv 同时使用");
  // One pass shows what a loop would send; a dry run repeated every day would only wait.
  if (invocation.dry_run && invocation.loop) return failure("选项 --dry-run 不能与 --loop 同时使用");
  if (std::string problem = wallet_options_problem(invocation); !problem.empty()) return failure(problem);
  return {std::move(invocation), {}};
}

}  // namespace

// Global options count just before the command word; from that word on, everything goes to
// parse_command. In "--jobs 4 mint 0.01" the loop consumes two words and stops at mint.
ParsedArguments parse_arguments(std::span<const std::string> args) {
  Invocation invocation;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      invocation.show_help = true;
      return {std::move(invocation), {}};
    }
    if (arg == "-V" || arg == "--version") {
      invocation.show_version = true;
      return {std::move(invocation), {}};
    }
    if (arg == "-C" || arg == "--log") {
      if (i + 1 >= args.size())
        return failure(fmt::format("选项 {} 缺少{}", arg, arg == "-C" ? "目录 DIR" : "文件 FILE"));
      // The next word is the value whatever it looks like, so "--log --jobs" names a file called
      // "--jobs".
      const std::string& value = args[++i];
      if (arg == "-C") {
        // -C may be repeated, and the directories keep the order in which they were given.
        invocation.directories.push_back(value);
        continue;
      }
      if (invocation.log_file) return failure("选项 --log 只能给一次");
      if (value.empty()) return failure("选项 --log 的文件名为空");
      invocation.log_file = value;
      continue;
    }
    if (arg == "--jobs") {
      if (i + 1 >= args.size()) return failure("选项 --jobs 缺少数目 N");
      if (invocation.jobs) return failure("选项 --jobs 只能给一次");
      const std::string& value = args[++i];
      const auto jobs = parse_positive_count(value);
      if (!jobs)
        return failure(fmt::format("选项 --jobs 应为不小于 1 的整数，而不是 {}", quoted_argument(value)));
      invocation.jobs = static_cast<std::size_t>(*jobs);
      continue;
    }
    if (arg == "--failed") {
      if (invocation.failed) return failure("选项 --failed 只能给一次");
      invocation.failed = true;
      continue;
    }
    if (arg == "--wallets" || arg == "--wallets-file" || arg == "--shard") {
      if (i + 1 >= args.size())
        return failure(fmt::format("选项 {} 缺少{}", arg,
                                   arg == "--wallets" ? "列表 LIST"
                                   : arg == "--shard" ? " K/N"
                                                      : "文件 FILE"));
      std::string problem;
      if (!take_wallet_option(arg, args[++i], invocation, problem)) return failure(problem);
      continue;
    }
    // The prefix test sends a wrong value such as "--color=red" to the message that lists the
    // choices, instead of the one for unknown options. A repeated --color is accepted and the last
    // one counts.
    if (arg == "--color" || arg.starts_with("--color=")) {
      const auto choice = parse_color(arg);
      if (!choice)
        return failure(
            fmt::format("选项 --color 应写作 --color=auto、--color=always 或 --color=never，而不是 {}",
                        quoted_argument(arg)));
      invocation.color = *choice;
      continue;
    }
    // A word like "-5" does not look like an option, so it leaves the loop and is then reported as
    // an unknown command.
    if (looks_like_option(arg)) return failure(fmt::format("未知选项 {}", quoted_argument(arg)));
    break;
  }
  // With no command word the invocation keeps its initial command, and the wallet options are
  // checked against that.
  if (i == args.size()) {
    if (std::string problem = wallet_options_problem(invocation); !problem.empty()) return failure(problem);
    return {std::move(invocation), {}};
  }
  for (const CommandShape& shape : kCommands) {
    if (shape.name != args[i]) continue;
    invocation.command = shape.command;
    invocation.command_name = shape.name;
    // The invocation is moved from here, which is fine because the loop ends with this return.
    // When the command is the last word, the remaining span is empty.
    return parse_command(shape, std::move(invocation), args.subspan(i + 1));
  }
  return failure(fmt::format("未知命令 {}", quoted_argument(args[i])));
}

// The command names in the message of wallet_options_problem repeat this list, so the two must
// change together. Without a default label, a compiler can warn when a new Command is not sorted
// into either group.
bool works_over_wallets(Command command) {
  switch (command) {
    case Command::kReport:
    case Command::kBridge:
    case Command::kMint:
    case Command::kDeposit:
    case Command::kCheckin:
    case Command::kRunAll:
    case Command::kPending:
      return true;
    case Command::kMenu:
    case Command::kCreate:
    case Command::kCheck:
    case Command::kImportKeys:
    case Command::kReplace:  // its wallet is the one POSITION names
      break;
  }
  return false;
}

// The line break is included, so the result can be printed as it is.
std::string usage_error_line(std::string_view problem) {
  return fmt::format("tarnwick: {}（用法见 tarnwick --help）\n", problem);
}

// The character scan comes first because from_chars alone would also read "1e5", "inf" or "-1".
// Zero, ".5" and "5." are accepted; an empty text, "." and "1.2.3" are not.
std::optional<double> parse_plain_amount(std::string_view text) {
  std::size_t digits = 0, points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else
      return std::nullopt;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // Beyond a double either way (too many digits, or a fraction too small) is out of range.
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Covers the whole unsigned 64-bit range. Leading zeros are allowed, so "007" reads as 7, while
// 18446744073709551616, one past the largest value, makes from_chars report an error and gives
// nullopt.
std::optional<std::uint64_t> parse_nonce(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_positive_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The last test refuses "0" and "00", which pass the digit scan; values above
  // 9223372036854775807 are caught by the error code.
  if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

}  // namespace tarnwick

// The command line read into what to do: global options, the command and its arguments.
// Pure: it looks at no file, no directory and no environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/logger.h"
#include "runs/wallet_selection.h"

namespace tarnwick {

enum class Command {
  kMenu,
  kReport,
  kBridge,
  kMint,
  kDeposit,
  kCheckin,
  kRunAll,
  kCreate,
  kCheck,
  kImportKeys,
  kPending,
  kReplace
};

/// Everything the command line asks for.
struct Invocation {
  /// -C folders in the order given; each relative one is taken from the one before.
  std::vector<std::string> directories;
  std::optional<std::string> log_file;
  /// --jobs N: how many wallets are worked at once, in place of runtime.parallel_wallets.
  std::optional<std::size_t> jobs;
  ColorChoice color = ColorChoice::kAuto;
  bool show_version = false;
  /// -h/--help: general usage, or that command's usage when it follows a command.
  bool show_help = false;
  Command command = Command::kMenu;
  /// The command's name as typed (empty for the menu).
  std::string command_name;
  double amount = 0;
  std::int64_t count = 1;
  /// The FILE argument (import-keys), as given.
  std::string file;
  /// replace POSITION CHAIN NONCE: the wallet's place (from 1), the network ("sepolia",
  /// "sova"; for pending, the one network listed when given) and the nonce.
  std::size_t position = 0;
  std::optional<std::string> chain;
  std::uint64_t nonce = 0;
  bool json = false;
  /// report --csv [FILE]: the report as a spreadsheet; into FILE when given (not "-"),
  /// otherwise onto standard output.
  bool csv = false;
  std::optional<std::string> csv_file;
  bool loop = false;
  /// --dry-run: everything up to signing, then what would be sent and its fee; nothing sent.
  bool dry_run = false;
  /// --wallets LIST: the positions to work, as written and as read.
  std::optional<std::string> wallets;
  std::vector<PositionSpan> wallet_positions;
  /// --wallets-file FILE: a file of the addresses to work.
  std::optional<std::string> wallets_file;
  /// --failed: the wallets the last run of the same command listed as failed.
  bool failed = false;
  /// --shard K/N, as written and as read.
  std::optional<std::string> shard_text;
  std::optional<Shard> shard;
};

/// Whether `command` works over the configured wallets, so that the wallet options apply.
bool works_over_wallets(Command command);

/// An Invocation, or the usage error's problem in Chinese (without the program name and
/// without the pointer to --help, which usage_error_line adds).
struct ParsedArguments {
  std::optional<Invocation> invocation;
  std::string problem;
};

/// Reads the arguments after the program name. Global options (the wallet options among them:
/// --wallets, --wallets-file, --failed, --shard, only for the commands that work over the
/// wallets) come before the command; the command's own options (--json, --csv [FILE], --loop, --dry-run,
/// -h/--help) may stand anywhere after it; the FILE of --csv, when given, is the argument right after it.
ParsedArguments parse_arguments(std::span<const std::string> args);

/// The one line a usage error writes to standard error, line end included.
std::string usage_error_line(std::string_view problem);

/// A plain decimal number >= 0: digits with at most one point and at least one digit
/// ("2", "0.01", ".5", "5."); no sign, exponent, hexadecimal or names; within a double's
/// range (not rounded to infinity or to zero).
std::optional<double> parse_plain_amount(std::string_view text);

/// A whole number >= 1 in decimal digits (leading zeros allowed) that fits 64 bits.
std::optional<std::int64_t> parse_positive_count(std::string_view text);

/// A whole number >= 0 in decimal digits (leading zeros allowed) that fits 64 bits.
std::optional<std::uint64_t> parse_nonce(std::string_view text);

}  // namespace tarnwick

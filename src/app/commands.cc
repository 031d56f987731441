#include "app/commands.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string>

#include "chain/pipeline.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "platform/interrupt.h"
#include "runs/address_list.h"
#include "runs/checkin_pass.h"
#include "runs/create_wallets.h"
#include "runs/import_keys.h"
#include "runs/pending.h"
#include "runs/preflight.h"
#include "runs/replacement.h"
#include "runs/report_csv.h"
#include "runs/report_file.h"
#include "runs/report_json.h"
#include "runs/run_all.h"
#include "runs/runner.h"
#include "runs/wallet_selection.h"
#include "settings/failure_record.h"

namespace tarnwick {
namespace {

// What a command did, in the units its summary counts.
struct Tally {
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
  bool stopped_by_ctrl_c = false;  // a loop that ended the only way it ends
  bool no_wallets = false;
  std::int64_t unconfirmed = 0;  // transactions sent whose receipt wait ran out
  bool unsaved = false;          // wallets were shown, or a report was read, that no file holds
};

Tally from(const RunCounts& counts) {
  return {.succeeded = counts.succeeded, .failed = counts.failed, .unconfirmed = counts.unconfirmed};
}

Tally from(const PassCounts& counts) {
  return {.succeeded = counts.bridges.succeeded + counts.checkins.succeeded,
          .failed = counts.bridges.failed + counts.checkins.failed,
          .unconfirmed = counts.bridges.unconfirmed};
}

// A run over the configured wallets that found none has done nothing an operator asked for; one
// that found keys and was asked to work none of them (a shard beyond the list) has.
Tally over_wallets(Tally tally, const RunContext& run) {
  tally.no_wallets = tally.succeeded == 0 && tally.failed == 0 && tally.unconfirmed == 0 && !run.found_keys();
  return tally;
}

// The wallets the last run of `command` listed as failed, read where the runs record them.
std::vector<ListedWallet> recorded_failures(const std::string& command, const RunFiles& files) {
  const std::string file = safe_text(files.failure_record());
  std::optional<FailureRecord> record;
  try {
    record = read_failure_record(files.failure_record(), command);
  } catch (const std::exception& e) {
    throw SelectionError(fmt::format("无法使用失败记录 {}: {}", file, safe_text(e.what())));
  }
  if (!record)
    throw SelectionError(
        fmt::format("{} 中没有 {} 上次运行的失败记录，--failed 无从选择钱包", file, command));
  // The list of a run that did not end is no list of its failures: some of its wallets may
  // have been worked after it was written, and would be worked again.
  if (!record->finished)
    throw SelectionError(
        fmt::format("上次 {} 运行没有正常结束（被中止或仍在进行），没有可用的失败记录", command));
  std::vector<ListedWallet> listed;
  for (const RecordedFailure& failure : record->failed)
    listed.push_back({failure.address, failure.position, fmt::format("上次 {} 运行的失败记录", command)});
  return listed;
}

// The wallets the wallet options choose; SelectionError for a file or a record that gives none.
WalletChoice choice_of(const Invocation& invocation, const RunFiles& files) {
  WalletChoice choice;
  std::string described;
  const auto describe = [&](const std::string& part) { described += (described.empty() ? "" : "，") + part; };
  if (invocation.wallets) {
    choice.positions = invocation.wallet_positions;
    describe("--wallets " + safe_text(*invocation.wallets));
  }
  if (invocation.wallets_file) {
    choice.listed = read_address_list(files.named(*invocation.wallets_file));
    describe("--wallets-file " + safe_text(*invocation.wallets_file));
  }
  if (invocation.failed) {
    choice.listed = recorded_failures(invocation.command_name, files);
    describe(fmt::format("上次 {} 运行失败的钱包", invocation.command_name));
  }
  if (invocation.shard) {
    choice.shard = invocation.shard;
    describe("--shard " + safe_text(*invocation.shard_text));
  }
  choice.described = described;
  return choice;
}

// Keeps the record --failed reads: unfinished while a pass runs, then the wallets it listed.
// A dry run sends nothing, so it leaves the last real run's record as it was.
FailureListener record_keeper(const Invocation& invocation, const RunContext& run) {
  if (run.dry_run()) return {};
  const std::string path = run.files().failure_record();
  const std::string command = invocation.command_name;
  return {[=] {
            write_failure_record(path, command, {false, {}});
          },
          [=](const std::vector<ListedFailure>& listed) {
            FailureRecord record{true, {}};
            // A wallet whose key gave no address is shown by its key's place, which no address
            // reads as; it is recorded by its position alone.
            for (const ListedFailure& failure : listed)
              record.failed.push_back({failure.position, eth::parse_address(failure.shown)});
            write_failure_record(path, command, record);
          }};
}

Tally report(RunContext& run, const Invocation& invocation) {
  // Data on standard output owns it; everything a person reads goes beside it.
  const bool data_out = invocation.json || (invocation.csv && !invocation.csv_file);
  if (data_out) set_screen_to_stderr(true);
  const FailureListener keeper = record_keeper(invocation, run);
  const std::vector<WalletReading> readings = read_wallet_report(run, invocation.csv, keeper.pass_started);
  if (keeper.pass_listed) {
    std::vector<ListedFailure> failed;
    for (const WalletReading& reading : readings)
      if (!reading.errors.empty()) failed.push_back({reading.position, reading.address.value_or("")});
    keeper.pass_listed(failed);
  }
  Tally tally;
  if (invocation.json) write_data(wallet_report_json(readings));
  if (invocation.csv && !invocation.csv_file) write_data(wallet_report_csv(readings));
  // A sheet asked for and not written is a run whose result no one has.
  if (invocation.csv_file)
    tally.unsaved =
        !save_report_file(*invocation.csv_file, wallet_report_csv(readings), run.files(), run.settings());
  for (const WalletReading& reading : readings) ++(reading.errors.empty() ? tally.succeeded : tally.failed);
  return over_wallets(tally, run);
}

Tally checkin(RunContext& run, const Invocation& invocation) {
  const bool loop = invocation.loop;
  CheckinTally counts;
  WalletFailures failures(record_keeper(invocation, run));
  if (loop)
    loop_daily_checkins(run, 24.0, LoopOwner::kCommand, &counts, &failures);
  else
    counts = perform_daily_checkins(run, &failures);
  Tally tally = over_wallets(
      {.succeeded = counts.succeeded(), .failed = counts.failed, .stopped_by_ctrl_c = loop}, run);
  // The pass itself says nothing when there is no key.
  if (tally.no_wallets && !loop) logger.error("未找到任何私钥");
  return tally;
}

Tally run_all(RunContext& run, const Invocation& invocation) {
  WalletFailures failures(record_keeper(invocation, run));
  if (!invocation.loop)
    return over_wallets(from(execute_all_per_wallet(run, invocation.amount, invocation.count, &failures)),
                        run);
  PassCounts totals;
  run_all_cycle(run, invocation.amount, invocation.count, LoopOwner::kCommand, &totals, &failures);
  Tally tally = over_wallets(from(totals), run);
  tally.stopped_by_ctrl_c = true;
  return tally;
}

Tally create(RunContext& run, std::int64_t count) {
  WalletFailures failures;
  const CreationCounts counts = create_wallets(run, count, &failures);
  // A run that stopped early (an unreadable or unsaved wallets.json) failed every wallet.
  if (!counts.finished) return {.failed = count, .unsaved = counts.unsaved};
  return from(counts.checkins);
}

Tally check(RunContext& run) {
  const PreflightCounts counts = run_preflight_check(run);
  return {.succeeded = counts.passed + counts.warned, .failed = counts.failed};
}

Tally import(RunContext& run, const std::string& path) {
  const ImportCounts counts = import_keys(run, path);
  Tally tally{.succeeded = counts.written + counts.skipped, .failed = counts.failed};
  tally.no_wallets = tally.succeeded == 0 && tally.failed == 0;
  return tally;
}

Tally pending(RunContext& run, const Invocation& invocation) {
  WalletFailures failures(record_keeper(invocation, run));
  const PendingCounts counts = list_pending(run, invocation.chain, &failures);
  return over_wallets({.succeeded = counts.read, .failed = counts.failed, .unconfirmed = counts.waiting},
                      run);
}

Tally dispatch(const Invocation& invocation, RunContext& run) {
  switch (invocation.command) {
    case Command::kReport:
      return report(run, invocation);
    case Command::kBridge:
    case Command::kMint:
    case Command::kDeposit: {
      WalletFailures failures(record_keeper(invocation, run));
      return over_wallets(from(execute_transactions(run, invocation.command_name, invocation.amount,
                                                    invocation.count, &failures)),
                          run);
    }
    case Command::kCheckin:
      return checkin(run, invocation);
    case Command::kRunAll:
      return run_all(run, invocation);
    case Command::kCreate:
      return create(run, invocation.count);
    case Command::kCheck:
      return check(run);
    case Command::kImportKeys:
      return import(run, invocation.file);
    case Command::kPending:
      return pending(run, invocation);
    case Command::kReplace:
      return over_wallets(
          from(replace_waiting(run, invocation.position, *invocation.chain, invocation.nonce)), run);
    case Command::kMenu:
      break;
  }
  return {};
}

}  // namespace

int run_command(const Invocation& invocation, const Program& program) {
  try {
    // Every command works the wallets of the key folder; without a way to its password each
    // of them would fail one by one, so nothing starts.
    if (program.settings.keys.keystore_folder) {
      if (const std::optional<std::string> missing = program.keys.password.missing()) {
        logger.error(*missing);
        return kExitSetup;
      }
    }
    RunContext run =
        program.task({.dry_run = invocation.dry_run, .choice = choice_of(invocation, program.files)});
    const Tally tally = dispatch(invocation, run);
    if (const DryRunTally* dry_run = run.chain().dry_run()) logger.info(dry_run_total(dry_run->total()));
    const std::string summary = fmt::format("完成: 成功 {}，失败 {}", tally.succeeded, tally.failed);
    // Finding no wallet at all is no success, even with nothing failed; nor is a transaction
    // that may still land, nor a failure, nor a result no file holds.
    if (tally.failed > 0 || tally.no_wallets || tally.unsaved)
      logger.error(summary);
    else if (tally.unconfirmed > 0)
      logger.warn(summary);
    else
      logger.success(summary);
    // A closed standard output after the last safe point: the run is done, but no one saw how.
    if (tally.stopped_by_ctrl_c || platform::stop_pending())
      return interrupted_status(platform::last_stop_signal());
    if (tally.no_wallets || tally.unsaved) return kExitSetup;
    if (tally.failed > 0) return kExitFailures;
    // Not a failure to run again for: what was sent may still land.
    return tally.unconfirmed > 0 ? kExitUnconfirmed : kExitOk;
  } catch (const platform::Interrupted& stop) {
    platform::clear_interrupt();
    logger.warn("已取消");
    return interrupted_status(stop.signal);
  } catch (const SelectionError& e) {
    // The operator's choice of wallets names what is not there: nothing was worked. The log,
    // which has the run's first record, says why it ends.
    const std::string line = usage_error_line(e.what());
    write_to_stderr(line);
    write_log_record(line);
    return kExitUsage;
  } catch (const std::exception& e) {
    logger.error(fmt::format("致命错误: {}", e.what()));
    return kExitSetup;
  }
}

}  // namespace tarnwick

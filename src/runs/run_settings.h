// The settings a run uses, read from the settings document once, when the run starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/deposit.h"
#include "chain/network_settings.h"
#include "console/json_fwd.h"
#include "net/request_options.h"
#include "points/service.h"
#include "settings/keys.h"
#include "settings/run_files.h"
#include "text/checked.h"

namespace tarnwick {

/// The two ends of a random pause, in milliseconds.
struct PauseRange {
  double min = 0;
  double max = 0;
};

/// One random pause: the runtime.<name> setting and its range.
struct PauseSetting {
  std::string name;
  Checked<PauseRange> range;
};

/// The pauses and intervals of the batch runs.
struct DelaySettings {
  PauseSetting between_txs{"delay_between_txs_ms", {}};
  PauseSetting between_wallets{"delay_between_wallets_ms", {}};
  /// runtime.delay_info_ms and runtime.delay_checkin_ms, never below 0.
  Checked<std::int64_t> info_ms;
  Checked<std::int64_t> checkin_ms;
  /// runtime.auto_run_interval_hours, whose product with 3600 is finite.
  Checked<double> auto_run_interval_hours;
};

/// What reading the settings found, in reading order and each text once: `faults` are the
/// values a run fails on where it uses them, `warnings` those it quietly does without.
/// `refusal`, when set, is the error line of a value that refuses start-up (a chain id, a fee
/// bound, a proxy guard, a key folder or key-file cost of the wrong form): the program ends
/// with it, status 1, before any run.
struct SettingsFindings {
  std::vector<std::string> faults;
  std::vector<std::string> warnings;
  std::optional<std::string> refusal;
};

/// Everything below the runs takes from the settings.
struct RunSettings {
  /// How every call goes out, for the points service and the chains alike.
  NetSettings net;
  PointsSettings points;
  ChainSettings chain;
  DepositSettings deposit;
  DelaySettings delays;
  /// Where the keys come from: files.accounts when it is a text, files.keystore when set.
  KeySource keys;
  /// runtime.parallel_wallets: how many wallets a run works at once (start-up has refused
  /// anything but a whole number from 1).
  std::size_t parallel_wallets = 1;
  /// runtime.download_url when it is a text: the page the banner names.
  std::optional<std::string> download_url;
  SettingsFindings findings;
};

/// The one reading of the settings document (whose shape check_config_text has checked):
/// never fails; each value that cannot be used keeps the failure that reading it gives, to be
/// thrown where the value is first needed, and is named among the findings, which are all
/// `check` reports of the settings; a value whose fault refuses start-up is the refusal. The
/// files it names are taken from `files`' folder.
RunSettings run_settings_from(const Json& document, const RunFiles& files = RunFiles());

}  // namespace tarnwick

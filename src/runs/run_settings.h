// The settings a run uses, read from the settings document once, when the run starts.
#pragma once

#include <cstdint>
#include <string>

#include "chain/deposit.h"
#include "chain/network_settings.h"
#include "console/value_text.h"
#include "net/request_options.h"
#include "points/service.h"
#include "settings/checked.h"
#include "settings/keys.h"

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
  /// runtime.delay_info_ms and runtime.delay_checkin_ms.
  Checked<std::int64_t> info_ms;
  Checked<std::int64_t> checkin_ms;
  /// runtime.auto_run_interval_hours.
  Checked<double> auto_run_interval_hours;
};

/// Everything below the runs takes from the settings.
struct RunSettings {
  KeySource keys;
  NetSettings net;
  PointsSettings points;
  ChainSettings chain;
  DepositSettings deposit;
  DelaySettings delays;
};

/// Reads `document` without failing: each value that cannot be used keeps the failure that
/// reading it gives, with today's words, to be thrown where the value is first needed.
RunSettings run_settings_from(const Json& document);

}  // namespace tarnwick

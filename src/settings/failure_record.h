// failed-wallets.json: for each wallet command, the wallets its last run listed as failed, so
// that --failed can run exactly those again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eth/bytes.h"

namespace tarnwick {

/// A wallet a run listed as failed: its position then, and its address (none when its key
/// gave none).
struct RecordedFailure {
  std::size_t position = 0;
  std::optional<eth::Address> address;
};

/// What the last run of one command left. `finished` is false from the moment a run starts
/// until it has listed its failures, so a run that was stopped or killed leaves no list that
/// could be taken for its result.
struct FailureRecord {
  bool finished = false;
  std::vector<RecordedFailure> failed;
};

/// The record of `command` in the file at `path`; nullopt when the file or the command's
/// record is missing. Throws std::runtime_error, in the program's words, for a file that
/// cannot be read or a record that is not one this program writes.
std::optional<FailureRecord> read_failure_record(const std::string& path, std::string_view command);

/// Stores `record` as `command`'s (the other commands' records stay), as update_state_file
/// writes. A failure is a warn line, never an error of the run, whose work is done.
void write_failure_record(const std::string& path, std::string_view command, const FailureRecord& record);

}  // namespace tarnwick

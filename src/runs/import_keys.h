// Turning an accounts file of plain keys into encrypted key files.
#pragma once

#include <cstdint>
#include <string>

#include "runs/run_context.h"

namespace tarnwick {

/// What an import did, line by line.
struct ImportCounts {
  std::int64_t written = 0;
  std::int64_t skipped = 0;  // a key the folder holds already
  std::int64_t failed = 0;
};

/// Writes the key of each key line of `path` (read as the accounts file is read) as a key
/// file into the key folder, one line per key line naming it by its place, never by its
/// text. Keys the folder already holds are skipped; so is a key's second line. Stops before
/// writing anything when there is no key folder, or when a file in it does not open with
/// the run's password (one folder, one password); stops at the first file it cannot write.
/// Never deletes `path`, and says so last. Raises only an interrupt.
ImportCounts import_keys(RunContext& run, const std::string& path);

}  // namespace tarnwick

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

/// Writes the key of each key line of `path` (read as the accounts file is read, a
/// byte-order mark before line 1 aside) as a key file into the key folder, one line per key
/// line naming it by its place, never by its text. Holds the folder's lock throughout, so two
/// imports side by side take turns. Keys the folder already holds are skipped; so is a key's
/// second line. Stops before writing anything when there is no key folder, when the run's
/// password does not open the folder's files (one folder, one password) or a file in it does
/// not open; stops at the first file it cannot write. Never deletes `path`; advises deleting
/// it last when every key of it is in the folder. Raises only an interrupt.
ImportCounts import_keys(RunContext& run, const std::string& path);

}  // namespace tarnwick

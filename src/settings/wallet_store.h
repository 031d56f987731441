// wallets.json: the wallets this program made, private keys included.
#pragma once

#include <string>

#include "console/bounded_json.h"

namespace tarnwick {

/// What load_wallets found: the parsed document, and whether an existing file failed to
/// load (so a later save must not replace it).
struct LoadedWallets {
  Json document = Json::array();
  bool unreadable = false;
  std::string reason;
};

/// The parsed content of wallets.json unchanged (normally an array of records), an empty
/// array when there is no file, or an empty array after the error line when it cannot be
/// read or parsed. Never fails.
LoadedWallets load_wallets();

/// Replaces wallets.json with `wallets` in the two-space layout, atomically (temporary file,
/// fsync, rename, fsync of the folder; mode 0600; through a symbolic link to the file it
/// names), then writes the success line; on failure writes the error line instead and
/// leaves the earlier file whole. Holds the store's lock (flock on the file's folder) for
/// the save, waiting up to 30 s for it; Ctrl+C ends that wait with Interrupted.
/// Removes temporary files of earlier saves that were killed. Never fails otherwise;
/// returns whether it saved.
bool save_wallets(const Json& wallets);

/// Saves as save_wallets does, with the lock held from the reading on: the file is read
/// again and `new_records` (an array) are appended to what it holds now, so that records
/// another run saved meanwhile stay. With no new records the content is written back as it
/// is; a file that can no longer be read, or that holds no array, fails the save and stays.
bool append_wallets(const Json& new_records);

/// The file layout: two-space indent, "[]"/"{}" when empty, only '"', '\\' and control
/// characters escaped (lower-case \u00xx), no final line end.
std::string wallet_file_text(const Json& wallets);

}  // namespace tarnwick

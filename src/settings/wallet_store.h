// wallets.json: the wallets this program made, private keys included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/bounded_json.h"

namespace tarnwick {

/// The largest wallets.json read or written: room for several of the largest creation runs
/// (each record takes about 180 bytes), while still a file read whole into memory. A save
/// that would pass it is refused, so every file saved can be read again.
inline constexpr std::size_t kMaxWalletFileBytes = std::size_t{64} << 20;

/// What load_wallets found: the parsed document, and whether an existing file failed to
/// load (so a later save must not replace it).
struct LoadedWallets {
  Json document = Json::array();
  bool unreadable = false;
  std::string reason;
};

/// The parsed content of the store at `path` (the run's wallets.json) unchanged (normally an
/// array of records; numbers that nlohmann would write back differently held as their text,
/// see exact_json.h), an empty array when there is no file, or an empty array after the error
/// line when it cannot be read or parsed. Never fails.
LoadedWallets load_wallets(const std::string& path);

/// Replaces the store at `path` with `wallets` in the two-space layout, atomically (temporary file,
/// fsync, rename, fsync of the folder; mode 0600; through a symbolic link to the file it
/// names), then writes the success line; on failure (a content above kMaxWalletFileBytes
/// included) writes the error line instead and leaves the earlier file whole. Holds the store's lock (flock
/// on the file's folder) for the save, waiting up to 30 s for it; Ctrl+C ends that wait with Interrupted.
/// Removes temporary files of earlier saves that were killed. Never fails otherwise;
/// returns whether it saved.
bool save_wallets(const std::string& path, const Json& wallets);

/// Saves as save_wallets does, with the lock held from the reading on: the file is read
/// again and `new_records` (an array) are appended to what it holds now, so that records
/// another run saved meanwhile stay. With no new records the content is written back as it
/// is; a file that can no longer be read, or that holds no array, fails the save and stays.
/// Its error line says that the new records were not saved and must not be funded.
bool append_wallets(const std::string& path, const Json& new_records);

/// The size wallet_file_text would give `wallets` (an array) with `extra` records of the
/// size of `record` appended; none of them is built.
std::uintmax_t wallet_file_size_with(const Json& wallets, const Json& record, std::int64_t extra);

/// The file layout: two-space indent, "[]"/"{}" when empty, only '"', '\\' and control
/// characters escaped (lower-case \u00xx), numbers as read (kept numbers as their text), no
/// final line end.
std::string wallet_file_text(const Json& wallets);

}  // namespace tarnwick

// The small JSON files the program keeps beside wallets.json between runs (which proxy line
// each wallet keeps, which wallets the last run of a command left failed): read whole, and
// changed under the store's kind of lock with an atomic replacement.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/bounded_json.h"

namespace tarnwick {

/// The object the state file at `path` holds; nullopt when there is no file. Throws
/// std::runtime_error, in the program's words, for a file that cannot be read or holds
/// anything but a JSON object.
std::optional<Json> read_state_file(const std::string& path);

/// Holds the lock of the file's folder (flock, as wallets.json's saves take it, waiting up to
/// 30 s; Ctrl+C ends the wait), reads the file again (nullopt when there is none), lets
/// `change` alter it, and when `change` returns true (having set `state`) replaces the file
/// atomically with mode 0600 (temporary file, fsync, rename, fsync of the folder; through a
/// symbolic link to the file it names). A file that cannot be read is never replaced. Throws
/// std::runtime_error in the program's words; whatever `change` throws travels out.
void update_state_file(const std::string& path,
                       const std::function<bool(std::optional<Json>& state)>& change);

}  // namespace tarnwick

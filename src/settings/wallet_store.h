// wallets.json: the wallets this program made, private keys included.
#pragma once

#include <string>

#include "console/value_text.h"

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
/// fsync, rename, fsync of the folder; mode 0600), then writes the success line; on failure
/// writes the error line instead and leaves the earlier file whole. Never fails; returns
/// whether it saved.
bool save_wallets(const Json& wallets);

/// The file layout: two-space indent, "[]"/"{}" when empty, only '"', '\\' and control
/// characters escaped (lower-case \u00xx), no final line end.
std::string wallet_file_text(const Json& wallets);

}  // namespace tarnwick

// The folder of encrypted key files: the run's keys read from it, and new key files written
// into it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/bytes.h"
#include "eth/keystore.h"
#include "platform/atomic_file.h"
#include "settings/key_opening.h"
#include "settings/keys.h"
#include "settings/keystore_password.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The key files' password and the keys it opened: what every pass and task of a run shares.
struct KeyVault {
  KeystorePassword password;
  OpenedKeyFiles opened;
  /// How each content is opened; every derivation takes a copy of it.
  KeyDerivation derive = eth::decrypt_keystore;
};

/// One key of every key file in `folder`, in file-name order, each with source "密钥文件
/// {name}". A key file is a file named "UTC--…" or "….json", or any other holding a JSON
/// object with a "crypto" (or "Crypto") member. One that cannot be read or opened stays in
/// the sequence with no key text and its `fault` ("密钥文件 {name}: 密码错误或文件已损坏",
/// "…: 加密参数超出上限", or what else stopped it), so the wallet fails in its place and the
/// others keep theirs; so does a file the system will not let us read. Hidden names and
/// folders are left alone; any other file (text that is no such JSON, bytes that are no
/// UTF-8, a FIFO: never waited on) is passed over with a warn line naming it. A folder that
/// does not exist gives nothing; one that cannot be read, one warn line and nothing.
///
/// Every file is read here, and the password asked (once, before any derivation starts) when
/// a file needs it; the derivations themselves run on background threads under
/// derivation_limits(demand.threads), the wanted keys queued at once in their order, so that
/// the first key is ready after one derivation, not after all: each key's text and fault wait
/// for their own file (a key asked for before its turn goes first). Each file's content is
/// opened once per vault: a later pass reads the folder again but pays for the key derivation
/// only for new or changed files. Never fails but for Interrupted.
std::vector<PrivateKey> load_keystore_keys(const NamedPath& folder, KeyVault& vault,
                                           const KeyDemand& demand = {});

/// False when the vault's password does not open the key files already in `folder`: the
/// first key file that decides (it opens, or its MAC refuses the password) decides; files
/// damaged otherwise are passed over. True for a folder without such a file, which asks for
/// no password. Throws when the password cannot be had or the folder cannot be read.
bool password_fits_folder(const NamedPath& folder, KeyVault& vault);

/// The names of the key files in `folder` (as load_keystore_keys tells them), without
/// opening any; none when it does not exist.
std::vector<std::string> key_file_names(const NamedPath& folder);

/// The lock that keeps writers of key files into `folder` apart, held for the object's life;
/// the folder is made first (mode 0700) when it is missing. While another run holds it, says
/// so once and waits for up to an hour (Ctrl+C ends the wait). Nothing is held where the
/// file system offers no lock. Throws with the program's text when it cannot be had.
std::unique_ptr<platform::FileLock> lock_keystore_folder(const NamedPath& folder);

/// Writes `account` as a new key file in `folder` (made with mode 0700 when missing), with
/// the vault's password for writing and `cost`, named as geth names key files, mode 0600,
/// written whole or not at all. Returns the file's name. Fails with a message that holds no key.
/// The encryption runs as a derivation does, so a stop signal ends the wait for it at once.
std::string write_keystore_file(const NamedPath& folder, const eth::Account& account,
                                const eth::ScryptCost& cost, KeyVault& vault);

}  // namespace tarnwick

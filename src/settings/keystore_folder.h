// The folder of encrypted key files: the run's keys read from it, and new key files written
// into it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/keystore.h"
#include "platform/atomic_file.h"
#include "settings/keys.h"

namespace tarnwick {

/// One key of every key file in `folder`, in file-name order, each with source "密钥文件
/// {name}". A key file is a file named "UTC--…" or "….json", or any other holding a JSON
/// object with a "crypto" (or "Crypto") member. One that cannot be read or opened stays in
/// the sequence with no key text and its `fault` ("密钥文件 {name}: 密码错误或文件已损坏",
/// "…: 加密参数超出上限", or what else stopped it), so the wallet fails in its place and the
/// others keep theirs; so does a file the system will not let us read. Hidden names and
/// folders are left alone; any other file (text that is no such JSON, bytes that are no
/// UTF-8, a FIFO: never waited on) is passed over with a warn line naming it. A folder that
/// does not exist gives nothing; one that cannot be read, one warn line and nothing. Each
/// file's content is opened once per process: a later pass reads the folder again but pays
/// for the key derivation only for new or changed files. A derivation runs on a thread of
/// its own (see run_interruptibly), so a stop signal ends the wait for it at once. Never
/// fails but for Interrupted.
std::vector<PrivateKey> load_keystore_keys(const std::string& folder);

/// False when the run's password does not open the key files already in `folder`: the
/// first key file that decides (it opens, or its MAC refuses the password) decides; files
/// damaged otherwise are passed over. True for a folder without such a file, which asks for
/// no password. Throws when the password cannot be had or the folder cannot be read.
bool password_fits_folder(const std::string& folder);

/// The names of the key files in `folder` (as load_keystore_keys tells them), without
/// opening any; none when it does not exist.
std::vector<std::string> key_file_names(const std::string& folder);

/// How many key file contents this process has opened with the password (each costs one
/// key derivation), so the once-per-content rule can be seen from outside.
std::size_t keystore_contents_opened();

/// The lock that keeps writers of key files into `folder` apart, held for the object's life;
/// the folder is made first (mode 0700) when it is missing. While another run holds it, says
/// so once and waits for up to an hour (Ctrl+C ends the wait). Nothing is held where the
/// file system offers no lock. Throws with the program's text when it cannot be had.
std::unique_ptr<platform::FileLock> lock_keystore_folder(const std::string& folder);

/// Writes `account` as a new key file in `folder` (made with mode 0700 when missing), with
/// the password for writing and `cost`, named as geth names key files, mode 0600, written
/// whole or not at all. Returns the file's name. Fails with a message that holds no key.
/// The encryption runs as a derivation does, so a stop signal ends the wait for it at once.
std::string write_keystore_file(const std::string& folder, const eth::Account& account,
                                const eth::ScryptCost& cost);

}  // namespace tarnwick

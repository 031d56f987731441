// The folder of encrypted key files: the run's keys read from it, and new key files written
// into it.
#pragma once

#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/keystore.h"
#include "settings/keys.h"

namespace tarnwick {

/// One key of every key file in `folder`, in file-name order, each with source "密钥文件
/// {name}". A file that cannot be opened stays in the sequence with no key text and its
/// `fault` ("密钥文件 {name}: 密码错误或文件已损坏", or what else stopped it), so the wallet
/// fails in its place and the others keep theirs. Hidden names and folders are left alone;
/// any other file that is no key file is passed over with a warn line naming it. A folder
/// that does not exist gives nothing; one that cannot be read, one warn line and nothing.
/// Each file's content is opened once per process: a later pass reads the folder again but
/// pays for the key derivation only for new or changed files. Never fails.
std::vector<PrivateKey> load_keystore_keys(const std::string& folder);

/// How many key file contents this process has opened with the password (each costs one
/// key derivation), so the once-per-content rule can be seen from outside.
std::size_t keystore_contents_opened();

/// Writes `account` as a new key file in `folder` (made with mode 0700 when missing), with
/// the password for writing and `cost`, named as geth names key files, mode 0600, written
/// whole or not at all. Returns the file's name. Fails with a message that holds no key.
std::string write_keystore_file(const std::string& folder, const eth::Account& account,
                                const eth::ScryptCost& cost);

}  // namespace tarnwick

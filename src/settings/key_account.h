// Accounts of the configured keys and of new wallets, with faults in the program's words.
#pragma once

#include <optional>
#include <string>

#include "eth/account.h"
#include "eth/error.h"
#include "settings/keys.h"

namespace tarnwick {

/// The program's text for a fault of the account library: "私钥格式无效（需要 64 位十六进制）",
/// "私钥无效（超出 secp256k1 范围）", "无法取得安全随机数", and so on.
std::string account_fault_text(const eth::Error& fault);

/// The account of `key`; a key that gives none fails with "无法从私钥导出地址（{source}）:
/// {reason}", naming the key's source (file line or variable), never the key's text. A key
/// file that gave no key fails with its fault.
eth::Account account_of(const PrivateKey& key);

/// The address of `key`'s account; nullopt where account_of fails. For a key file that names
/// its address, that address, without waiting for the file to open: it opens to that address's
/// key or fails in its place.
std::optional<eth::Address> address_of(const PrivateKey& key);

/// A new random account; fails with account_fault_text of the library's fault.
eth::Account new_account();

}  // namespace tarnwick

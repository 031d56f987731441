// A configured wallet's account, with a fault named by where its key was read.
#pragma once

#include "eth/account.h"
#include "settings/keys.h"

namespace tarnwick {

/// The account of `key`; a key that gives none fails with a message that names the key's
/// source (file line or variable) and the reason, never the key's text.
eth::Account account_of(const PrivateKey& key);

}  // namespace tarnwick

// What the program says about a private key it refuses, for tests that expect that line.
#pragma once

#include <exception>
#include <string>

#include "eth/account.h"

namespace tarnwick::testing {

/// The message eth::account_from_key throws for `key`; empty when it takes the key. Inline,
/// since only test programs (which link the program's libraries) call it.
inline std::string key_refusal(const std::string& key) {
  try {
    eth::account_from_key(key);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace tarnwick::testing

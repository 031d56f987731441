// Wallets whose keys give one address: kept, worked as often as they are listed, and said.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eth/bytes.h"
#include "settings/keys.h"

namespace tarnwick {

/// One address that two or more keys give.
struct RepeatedWallet {
  /// The wallets' positions (from 1), ascending; at least two.
  std::vector<std::size_t> positions;
  eth::Address address;
};

/// How key files that name no address (as cast writes them) are matched: by their key, once
/// open (a check, which opens them all), or by their content, without waiting for any (a walk,
/// whose first wallet must not wait for the other wallets' files).
enum class UnnamedKeyFiles { kByKey, kByContent };

/// Every address that two or more of `keys` give, in the order of its first position. A key
/// that gives no address (or a key file that gave no key) is in none.
std::vector<RepeatedWallet> find_repeated_wallets(const std::vector<PrivateKey>& keys,
                                                  UnnamedKeyFiles unnamed = UnnamedKeyFiles::kByKey);

/// "第 {i} 个与第 {j} 个钱包是同一地址 {address}"; three or more copies in one sentence:
/// "第 1 个、第 3 个与第 5 个钱包是同一地址 {address}".
std::string repeated_wallet_text(const RepeatedWallet& repeated);

/// One warn line (repeated_wallet_text) for each address that two or more of `keys` give; a
/// walk over the wallets writes them before its first wallet (UnnamedKeyFiles::kByContent).
void warn_repeated_wallets(const std::vector<PrivateKey>& keys);

}  // namespace tarnwick

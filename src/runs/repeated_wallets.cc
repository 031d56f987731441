#include "runs/repeated_wallets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>

#include "console/logger.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

using SecretBytes = std::array<std::uint8_t, 32>;

// One address is one secret, so keys are matched by their 32 bytes (written in any case, with
// or without 0x); only a key that is repeated costs the derivation of its address here.
std::optional<SecretBytes> secret_bytes(const PrivateKey& key) {
  if (!key.fault.empty()) return std::nullopt;
  const std::optional<eth::Bytes> bytes = eth::from_hex(key.text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  SecretBytes secret{};
  std::copy(bytes->begin(), bytes->end(), secret.begin());
  return secret;
}

}  // namespace

std::vector<RepeatedWallet> find_repeated_wallets(const std::vector<PrivateKey>& keys) {
  std::map<SecretBytes, std::vector<std::size_t>> positions;
  std::vector<const std::vector<std::size_t>*> in_order;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<SecretBytes> secret = secret_bytes(keys[i]);
    if (!secret) continue;
    std::vector<std::size_t>& seen = positions[*secret];
    if (seen.empty()) in_order.push_back(&seen);
    seen.push_back(i + 1);
  }
  std::vector<RepeatedWallet> repeated;
  for (const std::vector<std::size_t>* seen : in_order) {
    if (seen->size() < 2) continue;
    try {
      repeated.push_back({*seen, account_of(keys[seen->front() - 1]).address});
    } catch (const std::exception&) {
      // Outside the curve's range: each copy fails in its own place, with its own line.
    }
  }
  return repeated;
}

std::string repeated_wallet_text(const RepeatedWallet& repeated) {
  const std::vector<std::size_t>& at = repeated.positions;
  std::string first;
  for (std::size_t k = 0; k + 1 < at.size(); ++k)
    first += fmt::format("{}第 {} 个", k == 0 ? "" : "、", at[k]);
  return fmt::format("{}与第 {} 个钱包是同一地址 {}", first, at.back(),
                     eth::checksum_address(repeated.address));
}

void warn_repeated_wallets(const std::vector<PrivateKey>& keys) {
  for (const RepeatedWallet& repeated : find_repeated_wallets(keys))
    logger.warn(repeated_wallet_text(repeated));
}

}  // namespace tarnwick

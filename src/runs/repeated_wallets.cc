#include "runs/repeated_wallets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "console/logger.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "settings/key_account.h"
#include "text/mapped.h"

namespace tarnwick {
namespace {

using SecretBytes = std::array<std::uint8_t, 32>;
// What the keys of one wallet share: the address a key file names, else a key file's content,
// else the secret itself.
using Identity = std::variant<eth::Address, const KeyFileOpening*, SecretBytes>;

// One address is one secret, so keys are matched by their 32 bytes (written in any case, with
// or without 0x); only a key that is repeated costs the derivation of its address here. A key
// file is matched by the address it names, which it opens to or fails, so that nothing waits
// here for it to open; one that names none, by its content where nothing may wait (the copies
// of one file), else by its key.
std::optional<Identity> identity(const PrivateKey& key, UnnamedKeyFiles unnamed) {
  if (key.stated_address()) return *key.stated_address();
  if (key.opening() != nullptr && unnamed == UnnamedKeyFiles::kByContent) return key.opening();
  if (!key.fault().empty()) return std::nullopt;
  const std::optional<eth::Bytes> bytes = eth::from_hex(key.text());
  if (!bytes || bytes->size() != 32) return std::nullopt;
  SecretBytes secret{};
  std::copy(bytes->begin(), bytes->end(), secret.begin());
  return secret;
}

}  // namespace

std::vector<RepeatedWallet> find_repeated_wallets(const std::vector<PrivateKey>& keys,
                                                  UnnamedKeyFiles unnamed) {
  std::map<Identity, std::vector<std::size_t>> positions;
  std::vector<const std::vector<std::size_t>*> in_order;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<Identity> id = identity(keys[i], unnamed);
    if (!id) continue;
    std::vector<std::size_t>& seen = positions[*id];
    if (seen.empty()) in_order.push_back(&seen);
    seen.push_back(i + 1);
  }
  std::vector<RepeatedWallet> repeated;
  for (const std::vector<std::size_t>* seen : in_order) {
    if (seen->size() < 2) continue;
    const PrivateKey& first = keys[seen->front() - 1];
    if (first.stated_address()) {
      repeated.push_back({*seen, *first.stated_address()});
      continue;
    }
    try {
      repeated.push_back({*seen, account_of(first).address});
    } catch (const std::exception&) {
      // Outside the curve's range: each copy fails in its own place, with its own line.
    }
  }
  return repeated;
}

std::string repeated_wallet_text(const RepeatedWallet& repeated) {
  const std::vector<std::size_t>& at = repeated.positions;
  const auto place = [](std::size_t position) { return fmt::format("第 {} 个", position); };
  const std::vector<std::size_t> before_last(at.begin(), at.end() - 1);
  return fmt::format("{}与第 {} 个钱包是同一地址 {}", fmt::join(text::mapped(before_last, place), "、"),
                     at.back(), eth::checksum_address(repeated.address));
}

void warn_repeated_wallets(const std::vector<PrivateKey>& keys) {
  for (const RepeatedWallet& repeated : find_repeated_wallets(keys, UnnamedKeyFiles::kByContent))
    logger.warn(repeated_wallet_text(repeated));
}

}  // namespace tarnwick

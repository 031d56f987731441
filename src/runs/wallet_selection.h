// Which of the configured wallets a walk visits: the command line's choice (positions, listed
// addresses, a shard), and the set of positions it gives for one list of keys.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "eth/bytes.h"
#include "settings/keys.h"

namespace tarnwick {

class RunContext;

/// One item of a --wallets list: positions `first` to `last` (from 1), or with `from_end` the
/// last `first` wallets.
struct PositionSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  bool from_end = false;
};

/// A --wallets LIST: items joined by commas, each a position ("3"), a range ("1-10") or the
/// last k wallets ("-5"); positions count from 1. nullopt for any other text.
std::optional<std::vector<PositionSpan>> parse_position_list(std::string_view text);

/// --shard K/N: the wallets whose position p has (p - 1) mod N = K - 1.
struct Shard {
  std::size_t index = 1;  // K, from 1
  std::size_t count = 1;  // N
};

/// "K/N" with 1 <= K <= N, in decimal digits; nullopt for anything else.
std::optional<Shard> parse_shard(std::string_view text);

/// A wallet the operator listed: its address and where it was listed ("retry.txt 第 3 行"). A
/// failure record's wallet whose key gave no address is listed by its position instead.
struct ListedWallet {
  std::optional<eth::Address> address;
  std::size_t position = 0;
  std::string where;
};

/// The command line's choice of wallets. Nothing chosen: every wallet.
struct WalletChoice {
  /// --wallets.
  std::optional<std::vector<PositionSpan>> positions = std::nullopt;
  /// --wallets-file or --failed: the wallets listed.
  std::optional<std::vector<ListedWallet>> listed = std::nullopt;
  std::optional<Shard> shard = std::nullopt;
  /// How the run's line names the choice, e.g. "--wallets 1-3，--shard 2/3".
  std::string described = {};

  bool any() const { return positions || listed || shard; }
};

/// The positions (from 1) of a list of `total` keys that a walk visits, in increasing order.
/// A plain value, so whatever works the wallets (one after another or a pool) takes it alike.
class WalletSelection {
 public:
  /// Every position of `total`.
  static WalletSelection every(std::size_t total);
  /// `positions`, each in 1..total; sorted and made unique here.
  WalletSelection(std::size_t total, std::vector<std::size_t> positions);

  const std::vector<std::size_t>& positions() const { return positions_; }
  /// The number of keys in the whole list.
  std::size_t total() const { return total_; }
  bool all() const { return positions_.size() == total_; }

 private:
  std::size_t total_;
  std::vector<std::size_t> positions_;
};

/// The choice names a wallet that the list does not have; what() is the usage error's problem.
class SelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The positions `choice` takes from `total` keys, position p's address being `address_at(p)`
/// (asked only when the choice lists addresses; nullopt for a key that gives none). --wallets or
/// the listed wallets, then the shard, as an intersection. Throws SelectionError naming the
/// first position out of range, or the first listed address no key has.
WalletSelection select_wallets(const WalletChoice& choice, std::size_t total,
                               const std::function<std::optional<eth::Address>(std::size_t)>& address_at);

/// The selection of `run`'s choice from `keys` (select_wallets, each key's address derived once
/// when needed). Prints nothing; throws SelectionError.
WalletSelection choose_wallets(const RunContext& run, const std::vector<PrivateKey>& keys);

/// The line a walk over a chosen part of the wallets opens with: "本次处理 {n} 个钱包中的 {m}
/// 个（{how}）".
std::string selection_line(const WalletChoice& choice, const WalletSelection& selection);

}  // namespace tarnwick

// Which proxy line each wallet keeps with runtime.proxy_mode per_wallet. The assignment is kept
// in proxy-assignment.json, so a wallet's exit address stays when key files are added or
// removed: the first time in position order (as before there was a file), later wallets on the
// least used line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/bounded_json.h"
#include "eth/bytes.h"
#include "settings/keys.h"

namespace tarnwick {

class RunContext;

/// "0x1234…abcd": the EIP-55 form's first four and last four digits.
std::string short_address(const eth::Address& address);

/// A wallet whose kept line the proxy file no longer has.
struct MovedWallet {
  std::size_t position = 0;
  eth::Address address{};
  std::size_t from = 0;
  std::size_t to = 0;
};

/// What the assignment gives one walk.
struct ProxyPlan {
  /// Each position's line (from 1), at index position - 1; 0 for a key that gives no address.
  std::vector<std::size_t> lines;
  std::vector<MovedWallet> moved;
  /// The positions whose wallet got its first line now.
  std::vector<std::size_t> added;
};

/// Plans the lines of the wallets with `addresses` (position order) over a proxy file of
/// `line_count` lines (at least 1), from `kept`: the file's object, EIP-55 address to line
/// number, nullopt when there is no file yet. Without a file, position p takes line
/// ((p - 1) mod line_count) + 1, as it did before the assignment was kept. Otherwise a kept
/// line within the file stays; a wallet not kept, and one whose line is past the file's end
/// (moved), take the least used line, ties to the lowest number, in position order, counting
/// only the lines of the wallets configured now. A wallet at two positions has one line.
/// Every new or moved line is written into `kept` (made when missing). Throws
/// std::runtime_error for an entry that is no address with a line number.
ProxyPlan plan_proxy_lines(std::optional<Json>& kept,
                           const std::vector<std::optional<eth::Address>>& addresses, std::size_t line_count);

/// The addresses of `keys`, in order; nullopt for a key that gives none.
std::vector<std::optional<eth::Address>> addresses_of(const std::vector<PrivateKey>& keys);

/// The plan for `keys` over `line_count` lines from `run`'s proxy-assignment.json as it is,
/// changing nothing; check shows it. Throws std::runtime_error for a file that cannot be used.
ProxyPlan planned_proxy_lines(const RunContext& run, const std::vector<PrivateKey>& keys,
                              std::size_t line_count);

/// The proxy slot (see CallContext) of each position of a walk of `run` over `keys`, at index
/// position - 1. With per_wallet and a proxy file of at least one line: the planned lines,
/// new and moved ones stored in proxy-assignment.json (not in a dry run), and a warn line for
/// each moved wallet, naming it by position and short address; otherwise the positions. A
/// file that cannot be read stops the walk before any wallet, since its wallets would go out
/// through other proxies; one that cannot be written is a warn line.
std::vector<std::size_t> proxy_slots(RunContext& run, const std::vector<PrivateKey>& keys);

}  // namespace tarnwick

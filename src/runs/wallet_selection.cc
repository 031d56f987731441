/*
 * Turns the operator's wallet choice into a sorted set of positions. Parsing comes first and knows
 * nothing of the key list; select_wallets then checks the parsed spans or listed wallets against
 * the real total and applies the shard to what they name. The steps in between pass plain vectors
 * that may be unordered and hold duplicates, which the WalletSelection constructor puts right at
 * the end. Malformed text gives nullopt, while a well-formed choice that the key list cannot meet
 * throws SelectionError.
 */
#include "runs/wallet_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "eth/address.h"
#include "runs/run_context.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

// Decimal digits only, at least one, within size_t; no sign, no white space.
std::optional<std::size_t> whole_number(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t value = 0;
  // A number too large for size_t comes back as an error here, so it is refused and not wrapped to
  // a small position.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The leading dash has to be tested first, or "-5" would be read as a range with an empty start.
// Without a dash, `last` copies `first`, so "3" becomes 3 to 3. "0", "4-2" and "1-" are refused,
// and so is "1-2-3", because its second part "2-3" is not all digits.
std::optional<PositionSpan> parse_span(std::string_view item) {
  if (item.starts_with('-')) {
    const auto count = whole_number(item.substr(1));
    if (!count || *count == 0) return std::nullopt;
    return PositionSpan{*count, *count, true};
  }
  const std::size_t dash = item.find('-');
  const auto first = whole_number(item.substr(0, dash));
  const auto last = dash == std::string_view::npos ? first : whole_number(item.substr(dash + 1));
  if (!first || !last || *first == 0 || *last < *first) return std::nullopt;
  return PositionSpan{*first, *last, false};
}

// Positions 1..total that `span` names, or the problem for the first that is out of range.
void add_span(const PositionSpan& span, std::size_t total, std::vector<std::size_t>& into) {
  const std::size_t last = span.from_end ? total : span.last;
  // Checked before any position is added, so a huge range fails without filling the vector. "-5"
  // with three wallets is an error and is not cut down to three.
  if (span.first > total || last > total) {
    const std::string shown = span.from_end             ? fmt::format("-{}", span.first)
                              : span.first == span.last ? fmt::format("{}", span.first)
                                                        : fmt::format("{}-{}", span.first, span.last);
    throw SelectionError(fmt::format("--wallets 中的 {} 超出范围（共 {} 个钱包）", shown, total));
  }
  // With 10 wallets "-3" starts at 10 - 3 + 1 = 8 and gives 8, 9 and 10. The check above keeps
  // this unsigned subtraction from wrapping.
  const std::size_t first = span.from_end ? total - span.first + 1 : span.first;
  for (std::size_t p = first; p <= last; ++p) into.push_back(p);
}

std::vector<std::size_t> listed_positions(
    const std::vector<ListedWallet>& listed, std::size_t total,
    const std::function<std::optional<eth::Address>(std::size_t)>& address_at) {
  std::vector<std::optional<eth::Address>> addresses;
  // Fills the cache for all positions at the first lookup, so a list made up only of positions
  // derives no address, and several listed addresses share one pass over the keys.
  const auto address = [&](std::size_t p) -> const std::optional<eth::Address>& {
    if (addresses.empty()) {
      addresses.reserve(total);
      for (std::size_t q = 1; q <= total; ++q) addresses.push_back(address_at(q));
    }
    return addresses[p - 1];
  };
  std::vector<std::size_t> positions;
  for (const ListedWallet& wallet : listed) {
    if (!wallet.address) {
      if (wallet.position < 1 || wallet.position > total)
        throw SelectionError(
            fmt::format("{}中的位置 {} 超出范围（共 {} 个钱包）", wallet.where, wallet.position, total));
      positions.push_back(wallet.position);
      continue;
    }
    // A key written at two positions is the same wallet at both.
    const std::size_t before = positions.size();
    // `wallet.address` holds a value here, so a key that gave no address (nullopt) cannot match
    // it.
    for (std::size_t p = 1; p <= total; ++p)
      if (address(p) == wallet.address) positions.push_back(p);
    if (positions.size() == before)
      throw SelectionError(
          fmt::format("地址 {} 不是配置的钱包（{}）", eth::checksum_address(*wallet.address), wallet.where));
  }
  return positions;
}

}  // namespace

// One bad item rejects the whole list. An empty item is bad as well, so "", "1," and "1,,3" all
// give nullopt.
std::optional<std::vector<PositionSpan>> parse_position_list(std::string_view text) {
  std::vector<PositionSpan> spans;
  for (;;) {
    const std::size_t comma = text.find(',');
    const auto span = parse_span(text.substr(0, comma));
    if (!span) return std::nullopt;
    spans.push_back(*span);
    if (comma == std::string_view::npos) return spans;
    text.remove_prefix(comma + 1);
  }
}

std::optional<Shard> parse_shard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto index = whole_number(text.substr(0, slash));
  const auto count = whole_number(text.substr(slash + 1));
  // 1 <= index <= count also rules out a count of 0, which select_wallets would otherwise use as a
  // divisor.
  if (!index || !count || *index < 1 || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

WalletSelection WalletSelection::every(std::size_t total) {
  std::vector<std::size_t> positions(total);
  for (std::size_t p = 1; p <= total; ++p) positions[p - 1] = p;
  return WalletSelection(total, std::move(positions));
}

WalletSelection::WalletSelection(std::size_t total, std::vector<std::size_t> positions)
    : total_(total), positions_(std::move(positions)) {
  // std::unique drops only neighbouring duplicates, so the sort must come first. all() compares
  // sizes alone and relies on the duplicates being gone.
  std::sort(positions_.begin(), positions_.end());
  positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
}

WalletSelection select_wallets(const WalletChoice& choice, std::size_t total,
                               const std::function<std::optional<eth::Address>(std::size_t)>& address_at) {
  std::vector<std::size_t> positions;
  // Explicit positions take precedence: `listed` is looked at only when there are none.
  if (choice.positions) {
    for (const PositionSpan& span : *choice.positions) add_span(span, total, positions);
  } else if (choice.listed) {
    positions = listed_positions(*choice.listed, total, address_at);
  } else {
    positions = WalletSelection::every(total).positions();
  }
  if (choice.shard) {
    const Shard shard = *choice.shard;
    // The shard counts by position in the full key list, not by place within the choice. Shard 2/3
    // keeps 2 and 5 out of 1 to 6, and just 5 out of 4 to 6. Nothing may be left, which is a valid
    // empty selection.
    std::erase_if(positions, [&](std::size_t p) { return (p - 1) % shard.count != shard.index - 1; });
  }
  return WalletSelection(total, std::move(positions));
}

WalletSelection choose_wallets(const RunContext& run, const std::vector<PrivateKey>& keys) {
  return select_wallets(run.choice(), keys.size(), [&](std::size_t p) { return address_of(keys[p - 1]); });
}

std::string selection_line(const WalletChoice& choice, const WalletSelection& selection) {
  return fmt::format("本次处理 {} 个钱包中的 {} 个（{}）", selection.total(), selection.positions().size(),
                     choice.described);
}

}  // namespace tarnwick

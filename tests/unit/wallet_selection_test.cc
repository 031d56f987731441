// The wallets a walk visits: the positions each choice gives from a list of keys, and the exact
// problem of a choice that names what the list does not have.
#include "runs/wallet_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eth/address.h"
#include "support/address.h"

namespace tarnwick {
namespace {

// The cast keeps only the low eight bits, so n must stay within 0 to 255; 257 would give the same
// address as 1 and quietly turn two keys into one.
eth::Address address(int n) { return testing::numbered_address(static_cast<std::uint8_t>(n)); }

// The position is left at 0, so these entries have to be found by their address. The rows that
// record a position do the reverse, with no address and a real position. The text in where is what
// a refusal quotes as the source of the entry.
ListedWallet listed(int n, std::string where = "f 第 1 行") { return {address(n), 0, std::move(where)}; }

TEST(WalletSelectionTest, EachChoiceGivesItsPositionsOfTheWholeList) {
  // Seven keys; the key at positions 2 and 6 is one and the same (address 2), position 7's key
  // gives no address.
  const std::vector<std::optional<eth::Address>> keys = {address(1), address(2), address(3),  address(4),
                                                         address(5), address(2), std::nullopt};
  struct TestCase {
    const char* what;
    WalletChoice choice;
    std::vector<std::size_t> positions;  // empty with a problem: refused
    std::string problem;
  };
  // The optional is dereferenced unchecked, so every text given here must be one that parses;
  // refused forms belong in the test below.
  const auto list = [](const char* text) { return *parse_position_list(text); };
  // Shards go by position in the whole list, not by place among the chosen wallets: 2/3 of seven
  // keys takes 2 and 5, and address 2 with shard 2/2 keeps both 2 and 6, as both are even. An
  // engaged but empty listed selects nothing, while a choice with no member set selects
  // everything.
  const TestCase cases[] = {
      {"nothing chosen", {}, {1, 2, 3, 4, 5, 6, 7}, ""},
      {"one position", {.positions = list("3")}, {3}, ""},
      {"ranges and repeats, in list order", {.positions = list("5,1-3,2,7")}, {1, 2, 3, 5, 7}, ""},
      {"the last three", {.positions = list("-3")}, {5, 6, 7}, ""},
      {"the whole list from the end", {.positions = list("-7")}, {1, 2, 3, 4, 5, 6, 7}, ""},
      {"a position past the end", {.positions = list("1,8")}, {}, "--wallets 中的 8 超出范围（共 7 个钱包）"},
      {"a range past the end", {.positions = list("6-9")}, {}, "--wallets 中的 6-9 超出范围（共 7 个钱包）"},
      {"more from the end than there are",
       {.positions = list("-8")},
       {},
       "--wallets 中的 -8 超出范围（共 7 个钱包）"},
      {"a shard", {.shard = Shard{2, 3}}, {2, 5}, ""},
      {"the shard of one", {.shard = Shard{1, 1}}, {1, 2, 3, 4, 5, 6, 7}, ""},
      {"a shard beyond the list", {.shard = Shard{9, 9}}, {}, ""},
      {"positions and a shard meet", {.positions = list("1-4"), .shard = Shard{1, 3}}, {1, 4}, ""},
      {"listed addresses, every position of a repeated key",
       {.listed = {{listed(4), listed(2)}}},
       {2, 4, 6},
       ""},
      {"listed addresses and a shard", {.listed = {{listed(2)}}, .shard = Shard{2, 2}}, {2, 6}, ""},
      {"a recorded position without an address", {.listed = {{{std::nullopt, 7, "记录"}}}}, {7}, ""},
      {"a recorded position past the end",
       {.listed = {{{std::nullopt, 9, "上次 bridge 运行的失败记录"}}}},
       {},
       "上次 bridge 运行的失败记录中的位置 9 超出范围（共 7 个钱包）"},
      {"an address no key has",
       {.listed = {{listed(1), listed(9, "retry.txt 第 4 行")}}},
       {},
       "地址 " + eth::checksum_address(address(9)) + " 不是配置的钱包（retry.txt 第 4 行）"},
      {"an empty list", {.listed = std::vector<ListedWallet>{}}, {}, ""},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    // Positions count from 1 and the vector from 0. Using at() makes a bad position throw instead
    // of reading past the keys.
    const auto address_at = [&](std::size_t p) { return keys.at(p - 1); };
    try {
      const WalletSelection selection = select_wallets(test.choice, keys.size(), address_at);
      // Fails a case that expected a refusal but got a selection; its empty positions alone would
      // not tell it from a valid empty result.
      EXPECT_EQ(test.problem, "");
      EXPECT_EQ(selection.positions(), test.positions);
      EXPECT_EQ(selection.total(), keys.size());
    } catch (const SelectionError& e) {
      EXPECT_EQ(e.what(), test.problem);
    }
  }
}

TEST(WalletSelectionTest, ListsAndShardsAreReadOnlyInTheirForms) {
  EXPECT_FALSE(parse_position_list(""));
  EXPECT_FALSE(parse_position_list("1,"));
  EXPECT_FALSE(parse_position_list("+2"));
  EXPECT_FALSE(parse_position_list("2--3"));
  EXPECT_FALSE(parse_position_list("-1-2"));
  EXPECT_FALSE(parse_position_list("３"));  // a full-width digit
  // ASSERT ends the test here on a failed parse, before the next line dereferences the optional.
  ASSERT_TRUE(parse_position_list("007"));
  EXPECT_EQ(parse_position_list("007")->front().first, 7u);
  EXPECT_FALSE(parse_shard("1/0"));
  EXPECT_FALSE(parse_shard("/3"));
  EXPECT_FALSE(parse_shard("1/3/3"));
  EXPECT_FALSE(parse_shard("-1/3"));
  // The index counts from 1, so the last shard has an index equal to the count.
  ASSERT_TRUE(parse_shard("3/3"));
  EXPECT_EQ(parse_shard("3/3")->index, 3u);
}

}  // namespace
}  // namespace tarnwick

// The proxy line each wallet keeps: position order the first time, kept lines after, new and
// moved wallets on the least used line (ties to the lowest number), one line per address.
#include "runs/proxy_assignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eth/address.h"
#include "support/address.h"

namespace tarnwick {
namespace {

eth::Address address(int n) { return testing::numbered_address(static_cast<std::uint8_t>(n)); }

std::string member(int n) { return eth::checksum_address(address(n)); }

TEST(ProxyAssignmentTest, LinesAreKeptAndNewWalletsTakeTheLeastUsed) {
  using Addresses = std::vector<std::optional<eth::Address>>;
  struct TestCase {
    const char* what;
    std::optional<Json> kept;
    Addresses addresses;
    std::size_t line_count;
    std::vector<std::size_t> lines;
    std::vector<std::size_t> added;
    std::vector<std::size_t> moved;  // positions
    std::optional<Json> stored;      // `kept` afterwards
  };
  const TestCase cases[] = {
      {"no file yet: position order, wrapping round",
       std::nullopt,
       {address(1), address(2), address(3), address(4), address(5)},
       2,
       {1, 2, 1, 2, 1},
       {1, 2, 3, 4, 5},
       {},
       Json{{member(1), 1}, {member(2), 2}, {member(3), 1}, {member(4), 2}, {member(5), 1}}},
      {"a key added in front keeps every other wallet on its line",
       Json{{member(1), 1}, {member(2), 2}, {member(3), 3}},
       {address(9), address(1), address(2), address(3)},
       3,
       {1, 1, 2, 3},
       {1},
       {},
       Json{{member(1), 1}, {member(2), 2}, {member(3), 3}, {member(9), 1}}},
      {"new wallets fill the least used lines, lowest first",
       Json{{member(1), 1}, {member(2), 1}, {member(3), 3}},
       {address(1), address(2), address(3), address(4), address(5), address(6)},
       3,
       {1, 1, 3, 2, 2, 3},
       {4, 5, 6},
       {},
       Json{{member(1), 1}, {member(2), 1}, {member(3), 3}, {member(4), 2}, {member(5), 2}, {member(6), 3}}},
      {"a line past the file's end moves to the least used one",
       Json{{member(1), 1}, {member(2), 2}, {member(3), 3}},
       {address(1), address(2), address(3)},
       2,
       {1, 2, 1},
       {},
       {3},
       Json{{member(1), 1}, {member(2), 2}, {member(3), 1}}},
      {"wallets no longer configured keep their line but use none",
       Json{{member(7), 1}, {member(8), 1}, {member(1), 2}},
       {address(1), address(2)},
       2,
       {2, 1},
       {2},
       {},
       Json{{member(7), 1}, {member(8), 1}, {member(1), 2}, {member(2), 1}}},
      {"a key at two positions and one without an address",
       std::nullopt,
       {address(1), std::nullopt, address(1), address(2)},
       3,
       {1, 0, 1, 1},
       {1, 4},
       {},
       Json{{member(1), 1}, {member(2), 1}}},
      {"nothing to change: the file stays as it is",
       Json{{member(1), 2}},
       {address(1)},
       2,
       {2},
       {},
       {},
       Json{{member(1), 2}}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    std::optional<Json> kept = test.kept;
    const ProxyPlan plan = plan_proxy_lines(kept, test.addresses, test.line_count);
    EXPECT_EQ(plan.lines, test.lines);
    EXPECT_EQ(plan.added, test.added);
    std::vector<std::size_t> moved;
    for (const MovedWallet& m : plan.moved) moved.push_back(m.position);
    EXPECT_EQ(moved, test.moved);
    EXPECT_EQ(kept, test.stored);
  }
}

TEST(ProxyAssignmentTest, AnEntryThatIsNoAddressAndLineIsRefused) {
  for (const Json& kept :
       {Json{{"0x12", 1}}, Json{{member(1), 0}}, Json{{member(1), "2"}}, Json{{member(1), -1}}}) {
    std::optional<Json> copy = kept;
    EXPECT_THROW(plan_proxy_lines(copy, {address(1)}, 2), std::runtime_error) << kept.dump();
  }
  EXPECT_EQ(short_address(*eth::parse_address("0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266")), "0xf39F…2266");
}

}  // namespace
}  // namespace tarnwick

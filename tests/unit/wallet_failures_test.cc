// What the failure record hears of a pass: that it starts, and every wallet it listed as failed
// (past the 20 lines shown too), never one whose transaction may still land.
#include "runs/wallet_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(WalletFailuresTest, TheListenerHearsEachPassAndItsFailedWalletsOnly) {
  int started = 0;
  std::vector<std::vector<std::size_t>> passes;
  WalletFailures failures({[&] { ++started; },
                           [&](const std::vector<ListedFailure>& listed) {
                             std::vector<std::size_t> positions;
                             for (const ListedFailure& failure : listed)
                               positions.push_back(failure.position);
                             passes.push_back(positions);
                           }});
  failures.start_pass();
  failures.add(3, "0xC", "boom");
  failures.add(1, "0xA", "sent", true);  // unconfirmed only
  failures.add(3, "0xC", "boom again");  // twice, still one wallet
  failures.add(2, "0xB", "boom");
  failures.add(2, "0xB", "sent", true);  // failed, then unconfirmed: not to be sent again
  for (std::size_t p = 10; p < 32; ++p) failures.add(p, "0x", "boom");
  failures.report();
  failures.start_pass();
  failures.report();

  std::vector<std::size_t> first = {3};
  for (std::size_t p = 10; p < 32; ++p) first.push_back(p);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(passes, (std::vector<std::vector<std::size_t>>{first, {}}));
}

}  // namespace
}  // namespace tarnwick

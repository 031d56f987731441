// The one rule that turns a loop's interval in hours into the seconds counted down.
#include "runs/countdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

TEST(CountdownSeconds, WholeSecondsTruncatedNothingBelowOneAndAtMostTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    double hours;
    std::int64_t seconds;
  } cases[] = {
      {24, 86400}, {1.5, 5400}, {0.0005, 1}, {0.0002, 0}, {0, 0}, {-3, 0}, {1e300, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(countdown_seconds(c.hours), c.seconds) << c.hours;
}

TEST(CountdownSeconds, AnIntervalThatIsNoFiniteNumberFails) {
  for (double hours : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    try {
      countdown_seconds(hours);
      ADD_FAILURE() << hours;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("循环间隔无效: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarnwick

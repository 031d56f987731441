// How a waiting transaction's age and fees read in pending's and replace's lines.
#include <gtest/gtest.h>

#include <string>

#include "chain/waiting.h"

namespace tarnwick {
namespace {

// Checks the texts for a waiting transaction's age, its fees and the parts that are unknown. An
// age keeps two units and drops the rest: 1000000 seconds are 11 days (950400) and 13 hours
// (46800), and the last 2800 seconds go unsaid.
TEST(WaitingText, AnAgeInItsTwoLargestUnits) {
  struct TestCase {
    std::int64_t seconds;
    std::string text;
  } cases[] = {
      {0, "0 秒"},
      {59, "59 秒"},
      {60, "1 分 0 秒"},
      {3599, "59 分 59 秒"},
      {3600, "1 小时 0 分"},
      {86399, "23 小时 59 分"},
      {86400, "1 天 0 小时"},
      {1000000, "11 天 13 小时"},
      {-5, "0 秒"},  // a clock set back
  };
  for (const TestCase& c : cases) EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}

// Gwei keep up to nine decimals without trailing zeros. Without a hash, the text says only that.
TEST(WaitingText, FeesByTypeAndWhatIsNotKnown) {
  EXPECT_EQ(fees_text({false, 2'250'000'000, 2'250'000'000}), "燃料价格 2.25 gwei");
  EXPECT_EQ(fees_text({true, 3'000'000'001, 1}), "最高燃料价格 3.000000001 gwei，小费 0.000000001 gwei");
  EXPECT_EQ(waiting_text({5, std::nullopt, std::nullopt, std::nullopt}),
            "哈希未知（节点没有公开它的交易池，本程序也没有它的记录）");
  eth::Hash hash;
  // Byte 31 is the last one, so 2a ends the printed hash.
  hash.bytes[31] = 0x2a;
  EXPECT_EQ(waiting_text({5, hash, std::nullopt, std::nullopt}),
            "0x000000000000000000000000000000000000000000000000000000000000002a，燃料费未知，发送时间未知");
}

}  // namespace
}  // namespace tarnwick

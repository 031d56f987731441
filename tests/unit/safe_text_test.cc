#include "console/safe_text.h"

#include <gtest/gtest.h>

#include "console/logger.h"

namespace tarnwick {
namespace {

TEST(SafeText, EscapesWhatATerminalWouldActOnAndNothingElse) {
  struct TestCase {
    const char* name;
    std::string text;
    std::string shown;
    std::string shown_keeping_lf;
  } cases[] = {
      {"plain ASCII", "2030-01-02T00:00:00Z", "2030-01-02T00:00:00Z", "2030-01-02T00:00:00Z"},
      {"Chinese and emoji", "打卡成功！👋 ✓", "打卡成功！👋 ✓", "打卡成功！👋 ✓"},
      {"backslashes stay", "a\\x1b\\n", "a\\x1b\\n", "a\\x1b\\n"},
      {"colour and cursor moves", "\x1b[31mred\x1b[2J\x1b[H", "\\x1b[31mred\\x1b[2J\\x1b[H",
       "\\x1b[31mred\\x1b[2J\\x1b[H"},
      {"line ends and tab", "a\r\nb\tc", "a\\r\\nb\\tc", "a\\r\nb\\tc"},
      {"other C0 and DEL", std::string("\0\x07\x08\x7f", 4), "\\x00\\x07\\x08\\x7f", "\\x00\\x07\\x08\\x7f"},
      {"C1 controls (CSI, NEL)",
       "\xc2\x9b"
       "2J\xc2\x85",
       "\\u009b2J\\u0085", "\\u009b2J\\u0085"},
      {"bidi override and isolate",
       "ab\xe2\x80\xae"
       "cd\xe2\x81\xa6",
       "ab\\u202ecd\\u2066", "ab\\u202ecd\\u2066"},
      {"stray and cut-off bytes",
       "\xff"
       "a\x80\xe6\x89",
       "\\xffa\\x80\\xe6\\x89", "\\xffa\\x80\\xe6\\x89"},
      {"overlong ESC and a surrogate", "\xc0\x9b\xed\xa0\x80", "\\xc0\\x9b\\xed\\xa0\\x80",
       "\\xc0\\x9b\\xed\\xa0\\x80"},
      {"no-break and ideographic space stay",
       "a\xc2\xa0"
       "b\xe3\x80\x80",
       "a\xc2\xa0"
       "b\xe3\x80\x80",
       "a\xc2\xa0"
       "b\xe3\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_text(c.text), c.shown) << c.name;
    EXPECT_EQ(safe_text(c.text, true), c.shown_keeping_lf) << c.name;
    EXPECT_EQ(safe_text(c.shown), c.shown) << c.name << ": escaping twice changes nothing";
  }
}

TEST(SafeText, LogLinesKeepTheirOwnLineFeedsAndEscapeTheRest) {
  struct TestCase {
    std::string message;
    std::string line;
  } cases[] = {
      {"\n等待 1.5s 后处理下一个钱包...", "\x1b[37m[✓] \n等待 1.5s 后处理下一个钱包...\x1b[0m\n"},
      {"开始执行 bridge，每个钱包 2 笔\n", "\x1b[37m[✓] 开始执行 bridge，每个钱包 2 笔\n\x1b[0m\n"},
      {"打卡失败: \x1b[2K\rfake", "\x1b[37m[✓] 打卡失败: \\x1b[2K\\rfake\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    logger.info(c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  }
}

}  // namespace
}  // namespace tarnwick

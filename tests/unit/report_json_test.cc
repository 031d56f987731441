// The JSON form of the wallet report: what a peer's texts may hold reaches the reader escaped.
#include "runs/report_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick {
namespace {

TEST(ReportJsonTest, ControlsThatAViewerActsOnAreEscaped) {
  struct TestCase {
    const char* name;
    std::string raw;      // as the service sent it, inside a text
    std::string written;  // as it stands in the array
  } cases[] = {
      // Octal escapes, which end after three digits, so the next letter stays a letter.
      {"DEL", "a\177b", "a\\u007fb"},
      {"C1 next line", "a\302\205b", "a\\u0085b"},
      {"C1 control sequence introducer", "\302\2332J", "\\u009b2J"},
      {"right-to-left override", "x\342\200\256y", "x\\u202ey"},
      {"left-to-right isolate", "\342\201\246z", "\\u2066z"},
      {"pop directional isolate", "\xe2\x81\xa9", "\\u2069"},
      {"right-to-left mark", "\xe2\x80\x8f", "\\u200f"},
      {"Arabic letter mark", "\xd8\x9c", "\\u061c"},
      // Neighbours that are ordinary text stay as they are.
      {"no-break space", "\xc2\xa0", "\xc2\xa0"},
      {"en dash", "\xe2\x80\x93", "\xe2\x80\x93"},
      {"word joiner", "\xe2\x81\xa0", "\xe2\x81\xa0"},
      {"Chinese", "积分", "积分"},
  };
  for (const TestCase& c : cases) {
    WalletReading reading;
    reading.address = "0x" + std::string(40, 'a');
    reading.points = Json{{"note", c.raw}};
    const std::string text = wallet_report_json({reading});
    EXPECT_NE(text.find("\"note\": \"" + c.written + "\""), std::string::npos) << c.name << ": " << text;
    // The same document: the escape stands for the same character.
    EXPECT_EQ(nlohmann::json::parse(text)[0]["points"]["note"], c.raw) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick

// The record that opens a run in the log: the command line as a shell would take it back.
#include "app/run_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(RunMarkerTest, ArgumentsAreQuotedWhereAShellWouldSplitOrActOnThem) {
  struct TestCase {
    std::vector<std::string> args;
    std::string line;
  };
  const TestCase cases[] = {
      {{}, "tarnwick"},
      {{"-C", "/srv/sova", "--log", "logs/run.log", "run-all", "0.01", "2", "--loop"},
       "tarnwick -C /srv/sova --log logs/run.log run-all 0.01 2 --loop"},
      {{"--color=never", "checkin"}, "tarnwick --color=never checkin"},
      {{"-C", "我的 钱包"}, "tarnwick -C '我的 钱包'"},
      {{"-C", "目录"}, "tarnwick -C 目录"},
      {{"--log", ""}, "tarnwick --log ''"},
      {{"-C", "it's"}, "tarnwick -C 'it'\\''s'"},
      {{"-C", "$HOME;rm"}, "tarnwick -C '$HOME;rm'"},
      // Nothing in the record may steer the terminal that shows the log.
      {{"-C", "a\x1b[2Jb"}, "tarnwick -C 'a\\x1b[2Jb'"},
      {{"-C", "a\nb"}, "tarnwick -C 'a\\nb'"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(run_marker(test.args, "/home/op"), "tarnwick 2.0 开始: " + test.line + "（目录 /home/op）");
  }
  EXPECT_EQ(run_marker({}, "/tmp/a\x1b"), "tarnwick 2.0 开始: tarnwick（目录 /tmp/a\\x1b）");
}

}  // namespace
}  // namespace tarnwick

// Notes kept for the log file alone: which lines get them, on which thread, and how many last.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "console/logger.h"
#include "support/files.h"

namespace tarnwick {
namespace {

// Each line written, and the record the log file got for it.
class LogNotesTest : public ::testing::Test {
 protected:
  LogNotesTest() {
    set_screen_to_stderr(true);  // the test's own output stays readable
    set_color(ColorChoice::kNever, false);
    EXPECT_EQ(open_log_file(folder.path() + "/run.log"), "");
  }
  ~LogNotesTest() override { set_screen_to_stderr(false); }
  // The record of the line `message`, after its time stamp.
  std::string record_of(const std::string& message) {
    logger.error(message);
    const std::string log = testing::read_file(folder.path() + "/run.log");
    const std::size_t start = log.rfind("[✗] ");
    return start == std::string::npos ? "" : log.substr(start, log.size() - start - 1);
  }
  testing::TempDir folder;
};

TEST_F(LogNotesTest, ALineThatShowsTheTextGetsItsNoteInTheLogOnly) {
  add_log_note("无法连接 127.0.0.1:9", "libcurl: Couldn't connect to server");
  add_log_note("与 h:1 的连接中断（请求未发出）", "libcurl: Failed sending data to the peer");
  struct TestCase {
    std::string line;
    std::string record;
  };
  const TestCase cases[] = {
      {"打卡失败: 无法连接 127.0.0.1:9",
       "[✗] 打卡失败: 无法连接 127.0.0.1:9（libcurl: Couldn't connect to server）"},
      // Another target is another failure.
      {"打卡失败: 无法连接 127.0.0.1:90", "[✗] 打卡失败: 无法连接 127.0.0.1:90"},
      {"打卡失败: 无法连接 127.0.0.1:8", "[✗] 打卡失败: 无法连接 127.0.0.1:8"},
      {"打卡失败: 与 h:1 的连接中断（请求未发出）",
       "[✗] 打卡失败: 与 h:1 的连接中断（请求未发出）（libcurl: Failed sending data to the peer）"},
      // A line that shows both failures keeps both notes.
      {"无法连接 127.0.0.1:9；与 h:1 的连接中断（请求未发出）",
       "[✗] 无法连接 127.0.0.1:9；与 h:1 的连接中断（请求未发出）（libcurl: Couldn't connect to server）"
       "（libcurl: Failed sending data to the peer）"},
  };
  for (const TestCase& c : cases) EXPECT_EQ(record_of(c.line), c.record) << c.line;
}

// A failure is worded and shown on one thread; a line of another wallet's thread that happens to
// show the same words is not that failure.
TEST_F(LogNotesTest, NotesBelongToTheThreadThatKeptThem) {
  add_log_note("等待 h:2 应答超时（请求可能已送达）", "libcurl: Timeout was reached");
  std::string other;
  std::thread([&] { other = record_of("打卡失败: 等待 h:2 应答超时（请求可能已送达）"); }).join();
  EXPECT_EQ(other, "[✗] 打卡失败: 等待 h:2 应答超时（请求可能已送达）");
  EXPECT_EQ(record_of("打卡失败: 等待 h:2 应答超时（请求可能已送达）"),
            "[✗] 打卡失败: 等待 h:2 应答超时（请求可能已送达）（libcurl: Timeout was reached）");
}

TEST_F(LogNotesTest, ANewNoteForTheSameTextReplacesTheOldAndOnlyTheLastFewAreKept) {
  add_log_note("与 h:3 的连接在应答完成前中断（请求可能已送达）", "libcurl: Server returned nothing");
  add_log_note("与 h:3 的连接在应答完成前中断（请求可能已送达）", "libcurl: Failure when receiving data");
  EXPECT_EQ(record_of("与 h:3 的连接在应答完成前中断（请求可能已送达）"),
            "[✗] 与 h:3 的连接在应答完成前中断（请求可能已送达）（libcurl: Failure when receiving data）");
  for (int i = 0; i < 8; ++i) add_log_note("无法连接 h:" + std::to_string(100 + i), "libcurl: later");
  EXPECT_EQ(record_of("与 h:3 的连接在应答完成前中断（请求可能已送达）"),
            "[✗] 与 h:3 的连接在应答完成前中断（请求可能已送达）");
  EXPECT_EQ(record_of("无法连接 h:100"), "[✗] 无法连接 h:100（libcurl: later）");
  // A note is a peer's text as much as a line is: nothing in it may steer a terminal.
  add_log_note("无法连接 h:4", "libcurl: \x1b]0;title\x07");
  EXPECT_EQ(record_of("无法连接 h:4"), "[✗] 无法连接 h:4（libcurl: \\x1b]0;title\\x07）");
}

}  // namespace
}  // namespace tarnwick

#include "console/platform_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {
namespace {

using platform::FileError;
using platform::FileFault;
using platform::HttpError;
using platform::HttpFault;

TEST(PlatformText, EachFaultGetsTheProgramsLineAndPlatformSaysItInEnglish) {
  struct TestCase {
    std::string program;
    std::string english;
  };
  const std::string enoent = std::strerror(ENOENT);
  const TestCase cases[] = {
      {program_text(HttpError(HttpFault::kInitFailed, "libcurl initialisation failed: Out of memory",
                              {.detail = "Out of memory"})),
       "libcurl 初始化失败: Out of memory"},
      {program_text(HttpError(HttpFault::kNoHandles, "no handles")), "libcurl 初始化失败: 无法创建句柄"},
      {program_text(HttpError(HttpFault::kMovedFrom, "moved")), "HTTP 客户端不可用（已移走）"},
      {program_text(HttpError(HttpFault::kNoTimeLimit, "limit", {.detail = "-3"})),
       "请求时间限制为 -3 秒，未发送"},
      {program_text(HttpError(HttpFault::kTooLarge, "large", {.detail = "1024"})),
       "响应过大（超过 1024 字节）"},
      {program_text(HttpError(HttpFault::kBadHeader, "header", {.detail = "X-A"})), "请求头无效: X-A"},
      {program_text(
           HttpError(HttpFault::kLostAfterSending, "closed",
                     {.may_have_reached_peer = true, .stale_connection = true, .detail = "127.0.0.1:9"})),
       "连接在应答前关闭，请求可能已送达，未重发 (127.0.0.1:9)"},
      // A transfer's fate is told in libcurl's words and where the call went, whatever its kind.
      {program_text(HttpError(HttpFault::kLostAfterSending,
                              "Server returned nothing (no headers, no data) (h:1)",
                              {.may_have_reached_peer = true, .detail = "h:1"})),
       "Server returned nothing (no headers, no data) (h:1)"},
      {program_text(HttpError(HttpFault::kTimedOutAfterSending, "Timeout was reached (127.0.0.1:9)")),
       "Timeout was reached (127.0.0.1:9)"},
      {program_text(HttpError(HttpFault::kProxyRefused, "Failure when receiving data from the peer (h:1)",
                              {.status = 407, .proxy_auth = true})),
       "Failure when receiving data from the peer (h:1)"},
      {program_text(FileError(FileFault::kTooLarge, "wallets.json", 0, 16)),
       "wallets.json: 文件过大 (超过 16 MiB)"},
      // Bytes are counted from 1 for the operator: the offset 17 is the 18th byte.
      {program_text(FileError(FileFault::kNotUtf8, "accounts.txt", 0, 17)),
       "accounts.txt: 不是有效的 UTF-8（第 18 字节）"},
      {program_text(FileError(FileFault::kNotRegular, "pw")), "pw: 不是普通文件"},
      {file_reason(FileError(FileFault::kNotUtf8, "keys/blob.bin", 0, 0)), "不是有效的 UTF-8（第 1 字节）"},
      {file_reason(FileError(FileFault::kRead, "keys/a.json", EACCES)), "读取失败: 没有权限"},
      {file_reason(FileError(FileFault::kOpen, "keys/a.json", ENOENT)), "打开失败: 不存在"},
      {program_text(FileError(FileFault::kLockTimeout, "/w", 0, 30)),
       "等待 /w 的锁超时 (30 秒)：另一个进程正在保存"},
      {program_text(FileError(FileFault::kCreateTemp, ".w.XXXXXX", ENOENT)),
       "创建临时文件 .w.XXXXXX 失败: " + enoent},
      {program_text(FileError(FileFault::kSyncFolder, "/d", ENOENT)), "同步目录 /d 失败: " + enoent},
      {program_text(FileError(FileFault::kLock, "/d", ENOENT)), "锁定 /d 失败: " + enoent},
      {program_text(platform::InputError(platform::InputFault::kEnded)), "输入已结束 (EOF)"},
      {program_text(platform::InputError(platform::InputFault::kReadFailed)), "读取输入失败"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.program, c.english);

  // What platform/ itself says stays English (ASCII here), so it never speaks for the program.
  for (const std::string& what : {std::string(platform::HttpError(platform::HttpFault::kOther, "x").what()),
                                  std::string(FileError(FileFault::kNotUtf8, "a", 0, 1).what()),
                                  std::string(FileError(FileFault::kReplace, "a", ENOENT).what()),
                                  std::string(platform::InputError(platform::InputFault::kEnded).what())}) {
    for (char c : what) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << what;
    for (char c : what) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << what;
  }
}

// Rewording keeps the type and the facts, so callers above still tell a file from the network
// and decide on what happened rather than on the words.
TEST(PlatformText, WithProgramTextRewordsPlatformFaultsAndKeepsTheirTypeAndFacts) {
  EXPECT_EQ(with_program_text([] { return 7; }), 7);
  try {
    with_program_text([] {
      throw HttpError(HttpFault::kTooLarge, "response larger than 5 bytes",
                      {.may_have_reached_peer = true, .detail = "5"});
    });
    ADD_FAILURE() << "no throw";
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "响应过大（超过 5 字节）");
    EXPECT_EQ(e.fault(), HttpFault::kTooLarge);
    EXPECT_TRUE(e.may_have_reached_peer());
    EXPECT_EQ(e.detail(), "5");
  }
  try {
    with_program_text([] { throw FileError(FileFault::kTooLarge, "f", 0, 16); });
    ADD_FAILURE() << "no throw";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "f: 文件过大 (超过 16 MiB)");
    EXPECT_EQ(e.fault(), FileFault::kTooLarge);
    EXPECT_EQ(e.path(), "f");
    EXPECT_EQ(e.number(), 16u);
  }
  try {
    with_program_text([]() -> int { throw platform::InputError(platform::InputFault::kEnded); });
    ADD_FAILURE() << "no throw";
  } catch (const platform::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "输入已结束 (EOF)");
    EXPECT_EQ(e.fault(), platform::InputFault::kEnded);
  }
  EXPECT_THROW(with_program_text([] { throw std::invalid_argument("其他"); }), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick

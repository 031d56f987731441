/*
 * Checks that libcurl's functions are looked up at run time into a table, and that a failed load
 * yields a message and leaves that table unfilled.
 */
#include "platform/curl_api.h"

#include <gtest/gtest.h>

#include "console/platform_text.h"

namespace tarnwick::platform {
namespace {

TEST(CurlApi, LoadsLibcurlOrSaysWhatIsMissingAndLeavesTheTableAlone) {
  // The last row names a library that does load but has no curl functions, so it gets past opening
  // and fails at the function lookup.
  struct TestCase {
    const char* file;
    const char* message_start;  // nullptr: loads
  } cases[] = {
      {"libcurl.so.4", nullptr},
      {"libnope-does-not-exist.so.9", "无法加载 libcurl: libnope-does-not-exist.so.9"},
      {"libc.so.6", "无法加载 libcurl: 缺少函数 curl_global_init (libc.so.6)"},
  };
  for (const auto& c : cases) {
    // Starts with null pointers, so a pointer that is still null after a failure shows that
    // nothing was stored.
    CurlApi api{};
    const std::optional<HttpError> failure = load_curl_api(c.file, api);
    const std::string message = failure ? program_text(*failure) : "";
    if (c.message_start == nullptr) {
      EXPECT_EQ(message, "") << c.file;
      EXPECT_NE(api.global_init, nullptr) << c.file;
      EXPECT_NE(api.multi_poll, nullptr) << c.file;
    } else {
      EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.file << ": " << message;
      EXPECT_EQ(api.global_init, nullptr) << c.file;
    }
  }
  // Repeated calls must hand out the same table.
  EXPECT_EQ(&curl_api(), &curl_api());
}

}  // namespace
}  // namespace tarnwick::platform

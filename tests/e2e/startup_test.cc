// The program refuses to start when it cannot take Ctrl+C, saying why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

TEST(StartupTest, NoRoomForTheInterruptPipeIsFatalWithItsReason) {
#if defined(__SANITIZE_ADDRESS__)
  // UndefinedBehaviorSanitizer checks an object's dynamic type by reading its memory through a
  // pipe; with no descriptor for one it takes every virtual call for a call on a broken object
  // and ends the program before its line. The plain build runs this test.
  GTEST_SKIP() << "the sanitizers need descriptors that this test leaves none of";
#endif
  TempDir dir;
  // Four descriptors: the terminal's three and one for the loader, which opens each library
  // alone; the pipe needs two more and cannot have them. Descriptors 3..9 the test may have
  // inherited are closed first. A leak check at exit (sanitizer builds) needs descriptors of its
  // own that the limit leaves none for, so it is off for this one run.
  const std::string wrapper =
      dir.write("limited.sh",
                "#!/bin/sh\nexec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\n"
                "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                "ulimit -n 4\nexec " TARNWICK_BINARY "\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0700), 0);
  PtySession session(dir.path(), {}, wrapper);
  const RunResult result = session.wait();
  EXPECT_EQ(result.transcript, error("致命错误: 无法设置 Ctrl+C 的处理（pipe2: Too many open files）"));
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace tarnwick::testing

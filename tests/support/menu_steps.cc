/*
 * Drives the program through its prompts in a PtySession, always waiting for a prompt before
 * typing, so that no answer is sent ahead of its question on the normal path.
 */
#include "support/menu_steps.h"

#include "support/expected_text.h"

namespace tarnwick::testing {

::testing::AssertionResult answer_prompts(PtySession& session, const std::vector<PromptAnswer>& steps) {
  for (const auto& [prompt, answer] : steps) {
    if (!session.expect(prompt))
      return ::testing::AssertionFailure() << "no prompt \"" << prompt << "\" in:\n" << session.transcript();
    session.send_line(answer);
  }
  return ::testing::AssertionSuccess();
}

RunResult leave_at_question(PtySession& session, std::chrono::milliseconds limit) {
  // EXPECT_TRUE records the failure without returning, so the "n" is still sent and the caller
  // still gets a RunResult.
  EXPECT_TRUE(session.expect(kAgainPrompt, limit)) << session.transcript();
  session.send_line("n");
  return session.wait();
}

}  // namespace tarnwick::testing

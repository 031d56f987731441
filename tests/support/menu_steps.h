// Steps an operator takes at the program's prompts, for tests that drive it in a terminal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"

namespace tarnwick::testing {

/// A prompt the program shows and the line typed in answer.
using PromptAnswer = std::pair<std::string, std::string>;

/// Waits for each prompt in turn and types its answer. Fails, naming the prompt and showing
/// the transcript, at the first prompt that does not come; the answers after it are not sent.
::testing::AssertionResult answer_prompts(PtySession& session, const std::vector<PromptAnswer>& steps);

/// Waits up to `limit` for the question back to the menu, answers "n" and waits for the end.
RunResult leave_at_question(PtySession& session, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace tarnwick::testing

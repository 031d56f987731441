// Drives the built program in a pseudo-terminal, as an operator would: answers prompts,
// presses Ctrl+C, and collects everything it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"  // TempDir, the folder a session runs in

namespace tarnwick::testing {

/// How a run ended.
struct RunResult {
  std::string transcript;
  int exit_status = -1;  // the exit code, or -1 when the program was killed by a signal
  int term_signal = 0;
};

/// The program running in a pseudo-terminal. Echo and output post-processing are off, so
/// the transcript holds the program's own bytes unchanged; the line discipline is otherwise
/// a normal terminal's, so 0x03 delivers SIGINT and 0x04 at a line start ends input.
class PtySession {
 public:
  /// Starts `binary` in `workdir` with the command-line arguments `args`. With `echo` the
  /// terminal echoes what is typed, as an operator's does, so an answer typed while the
  /// program leaves echo on shows in the transcript.
  PtySession(const std::string& workdir, std::map<std::string, std::string> env = {},
             std::string binary = TARNWICK_BINARY, std::vector<std::string> args = {}, bool echo = false);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Waits until `text` appears after the end of the previous match (the search cursor),
  /// then moves the cursor past it; returns false at the limit or when the program ended first.
  bool expect(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60));
  /// Types `text` followed by Enter.
  void send_line(const std::string& text);
  /// Writes raw bytes to the terminal.
  void send_raw(const std::string& bytes);
  void send_ctrl_c() { send_raw("\x03"); }
  void send_eof() { send_raw("\x04"); }
  /// Waits for the program to end and returns the whole transcript and the status.
  RunResult wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  const std::string& transcript();
  /// The program's process id, while it runs.
  pid_t pid() const { return pid_; }
  /// Whether the terminal echoes now, as the program left it (readable after it ended too,
  /// until the transcript's end was read).
  bool echo_on() const;

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string transcript_;
  std::optional<int> status_;
  std::size_t cursor_ = 0;
  bool echo_at_end_ = false;
};

/// Runs the program, without a terminal, to its end with `input` fed to a pipe as standard
/// input and standard output going to a file; returns the file's bytes and the status. With `close_input` the
/// program starts with standard input closed instead. `args` are its command-line arguments.
RunResult run_with_files(const std::string& workdir, const std::string& input,
                         std::map<std::string, std::string> env = {}, bool close_input = false,
                         const std::vector<std::string>& args = {});

/// A run whose standard output and standard error were kept apart.
struct SplitRun {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when killed by a signal
};

/// Runs the program in `workdir` with `args`, without a terminal, standard input from /dev/null, and its two
/// outputs collected in files outside `workdir` (so a test can see that nothing was written
/// there).
SplitRun run_split(const std::string& workdir, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env = {});

}  // namespace tarnwick::testing

// A child process for tests: started with arguments, output collected, stopped on scope exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

/// Runs `argv` (argv[0] is the program path) in `workdir` (or the current folder) with the
/// extra environment entries; standard output and error are read into one buffer.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::string workdir = {},
               std::map<std::string, std::string> extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Waits until the collected output contains `text`; returns false at the time limit or
  /// when the child exits first.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
  /// Everything written so far (after pumping what is available).
  const std::string& output();
  /// Sends `signal` (default SIGTERM), waits for the exit and returns the wait status.
  int stop(int signal = 15);
  bool running();
  pid_t pid() const { return pid_; }

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::optional<int> status_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();

/// Runs a command to its end and returns (exit status, standard output).
std::pair<int, std::string> run_command(const std::vector<std::string>& argv,
                                        const std::string& workdir = {});

/// Waits until something accepts TCP connections on 127.0.0.1:port.
bool wait_for_port(int port, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace tarnwick::testing

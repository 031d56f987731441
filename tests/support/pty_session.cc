/*
 * Runs a program in a child process, on a pseudo-terminal or with its standard streams on files,
 * and reports its output and how it ended. A PtySession forks in its constructor; no thread reads
 * in the background, so output reaches the transcript only when expect, send_raw, transcript or
 * wait calls pump. These share the master descriptor, -1 once closed, and status_, empty until the
 * child has been reaped. The two free functions block until the child ends and then read its
 * output files.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace tarnwick::testing {

namespace {

// The environment the program sees: the test's own, minus anything that would leak keys
// or proxies in from the machine, plus the test's entries.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    // Applies to inherited entries only; a PRIVATE_KEY_ entry in env is still added below.
    if (text.rfind("PRIVATE_KEY_", 0) == 0) continue;
    auto name = text.substr(0, text.find('='));
    if (name == "http_proxy" || name == "https_proxy" || name == "HTTP_PROXY" || name == "HTTPS_PROXY" ||
        name == "ALL_PROXY" || name == "all_proxy")
      continue;
    // An inherited name that env also sets is left out, so the program never finds it twice: with
    // A=1 inherited and A=2 in env, only A=2 is passed.
    if (env.count(name)) continue;
    result.push_back(text);
  }
  for (const auto& [name, value] : env) result.push_back(name + "=" + value);
  return result;
}

// Returns to no caller: execve comes back only on failure, and the child then ends with 127,
// distinct from the 126 of a failed chdir. _exit skips the exit handlers and stdio buffers
// inherited from the test process. The pointer arrays borrow the strings' storage, so the strings
// must live until execve.
[[noreturn]] void exec_program(const std::string& binary, const std::vector<std::string>& environment,
                               const std::vector<std::string>& args = {}) {
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execve(binary.c_str(), argv.data(), envp.data());
  _exit(127);
}

}  // namespace

PtySession::PtySession(const std::string& workdir, std::map<std::string, std::string> env, std::string binary,
                       std::vector<std::string> args, bool echo) {
  termios settings{};
  cfmakeraw(&settings);
  settings.c_iflag = ICRNL;
  settings.c_oflag = 0;  // no LF -> CR LF: the transcript keeps the program's own bytes
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ICANON | ISIG;  // no echo; 0x03 is SIGINT, 0x04 ends input
  if (echo) settings.c_lflag |= ECHO;
  // The structure started zeroed, and on Linux a zero control character is disabled. Erase and
  // suspend therefore have no key, and bytes such as 0x7f reach the program as input.
  settings.c_cc[VINTR] = 0x03;
  settings.c_cc[VEOF] = 0x04;
  settings.c_cc[VMIN] = 1;
  winsize size{40, 200, 0, 0};
  auto environment = child_environment(env);
  pid_ = forkpty(&master_, nullptr, &settings, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (chdir(workdir.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, so without this a test started with SIGINT
    // ignored would pass that on and Ctrl+C would do nothing.
    signal(SIGINT, SIG_DFL);
    exec_program(binary, environment, args);
  }
  // pump reads until nothing is left and send_raw relies on EAGAIN; on a blocking descriptor both
  // could hang.
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

bool PtySession::echo_on() const {
  if (master_ < 0) return echo_at_end_;
  termios settings{};
  return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

PtySession::~PtySession() {
  // A reaped process id may already belong to another process, so the kill is sent only while
  // status_ is empty.
  if (!status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

// Waits up to timeout_ms for output, then takes all that is ready. A timeout or an interrupted
// poll adds nothing, and callers simply loop again.
void PtySession::pump(int timeout_ms) {
  if (master_ < 0) return;
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      transcript_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // EIO once the program has closed its side of the terminal.
    if (n == 0 || (n < 0 && errno == EIO)) {
      // Must come before the close: the terminal settings are read through this descriptor, and
      // echo_on falls back to the saved value once master_ is -1.
      echo_at_end_ = echo_on();
      close(master_);
      master_ = -1;
    }
    return;
  }
}

bool PtySession::expect(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Searching before the checks below finds text that is already there without waiting, and also
    // text that came with the program's last output. The cursor keeps one match from counting
    // twice: after "a: " matches at 0 the next search starts at 3.
    if (auto at = transcript_.find(text, cursor_); at != std::string::npos) {
      cursor_ = at + text.size();
      return true;
    }
    if (master_ < 0) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(20);
  }
}

void PtySession::send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EAGAIN) {
      // The terminal's input is full. Reading output meanwhile lets a program that is stuck
      // writing go on and get back to reading its input.
      pump(5);
      continue;
    }
    if (n < 0) throw std::runtime_error("write to terminal failed");
    done += static_cast<std::size_t>(n);
  }
}

void PtySession::send_line(const std::string& text) { send_raw(text + "\n"); }

const std::string& PtySession::transcript() {
  // Takes in what is ready without waiting. The returned reference is to the live member, so later
  // calls can extend the text behind it.
  pump(0);
  return transcript_;
}

// Pumps while it waits, since a program blocked on a full terminal would never exit. At the limit
// it kills the program, which then shows as term_signal 9. Afterwards it reads until the terminal
// closes, so the last output is included. A second call finds status_ set and returns the same
// result.
RunResult PtySession::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    pump(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = status;
    }
  }
  while (master_ >= 0) pump(20);
  RunResult result;
  result.transcript = transcript_;
  if (WIFEXITED(*status_)) result.exit_status = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.term_signal = WTERMSIG(*status_);
  return result;
}

RunResult run_with_files(const std::string& workdir, const std::string& input,
                         std::map<std::string, std::string> env, bool close_input,
                         const std::vector<std::string>& args) {
  // Both files lie in workdir. The input stream is a temporary, so it is flushed and closed before
  // the fork and the child reads the whole input. Standard error is not redirected.
  std::string in_path = workdir + "/.stdin", out_path = workdir + "/.stdout";
  { std::ofstream(in_path, std::ios::binary) << input; }
  auto environment = child_environment(env);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no terminal of the test's: the program must ask none
    if (chdir(workdir.c_str()) != 0) _exit(126);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    // Closing after the dup2 leaves descriptor 0 unopened, which differs from an empty input: a
    // read fails instead of reporting the end.
    if (close_input) close(0);
    exec_program(TARNWICK_BINARY, environment, args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.transcript = read_file(out_path);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

SplitRun run_split(const std::string& workdir, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env) {
  TempDir outputs;
  const std::string out_path = outputs.path() + "/out", err_path = outputs.path() + "/err";
  auto environment = child_environment(env);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no terminal of the test's: the program must ask none
    if (chdir(workdir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec_program(TARNWICK_BINARY, environment, args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  SplitRun result;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // A run killed by a signal keeps the default of -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace tarnwick::testing

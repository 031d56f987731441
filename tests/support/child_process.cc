/*
 * Starts programs with fork and exec, gathers what they print through one pipe and reaps them; two
 * loopback port helpers stand beside that. The constructor leaves the pipe's read end in out_fd_,
 * and pump moves bytes from there into output_ for wait_for_output and output. running and stop
 * share status_, filled by whichever of them reaps the child first, so a pid already reaped is not
 * waited for or signalled again.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnwick::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::string workdir,
                           std::map<std::string, std::string> extra_env) {
  int fds[2];
  // Both ends vanish at exec, so programs started later do not hold this pipe open. The copies
  // dup2 puts on 1 and 2 lack the flag and survive.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();  // a group of its own, and no terminal of the test's
    // A test program killed outright must not leave its servers running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : extra_env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write end, or read would never report the end of the stream.
  close(fds[1]);
  out_fd_ = fds[0];
  // pump reads until nothing is left; a blocking descriptor would hang it there.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (running()) stop(SIGKILL);
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::pump(int timeout_ms) {
  if (out_fd_ < 0) return;
  pollfd fd{out_fd_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Zero means that no write end is open any more; -1 records that for later calls. A negative
    // n, as when the pipe is empty for now, just returns.
    if (n == 0) {
      close(out_fd_);
      out_fd_ = -1;
    }
    return;
  }
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Both must hold: a child that has exited may still have text waiting in the pipe.
    if (out_fd_ < 0 && !running()) return false;
    pump(50);
  }
  return true;
}

const std::string& ChildProcess::output() {
  pump(0);
  return output_;
}

bool ChildProcess::running() {
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

int ChildProcess::stop(int signal) {
  if (running()) {
    // The negative pid addresses the group made by setsid, helpers of the child included. The
    // second call reaches a child that has not run setsid yet, when no such group exists.
    kill(-pid_, signal);
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
  }
  pump(0);
  return status_.value_or(-1);
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then tells which port it was.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::pair<int, std::string> run_command(const std::vector<std::string>& argv, const std::string& workdir) {
  ChildProcess child(argv, workdir);
  while (child.running()) child.wait_for_output("\x01\x02never", std::chrono::milliseconds(200));
  // output pumps once more, for text written between the last read and the exit.
  std::string out = child.output();
  int status = child.stop();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool wait_for_port(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tarnwick::testing

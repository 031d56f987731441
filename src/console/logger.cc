#include "console/logger.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console/safe_text.h"

namespace tarnwick {
namespace {

int screen_fd = STDOUT_FILENO;
ColorChoice color_choice = ColorChoice::kAuto;
bool color_terminal_only = false;
int log_fd = -1;
// Where the log file was opened (absolute) and which file that was, to notice a rotation.
std::string log_path;
dev_t log_device = 0;
ino_t log_inode = 0;
// A countdown rewrites one line in place; the log keeps only where it started and ended.
bool countdown_shown = false;

bool no_color() {
  // no-color.org: present and not empty. Read once: the environment does not change.
  static const bool value = [] {
    const char* text = std::getenv("NO_COLOR");
    return text != nullptr && *text != '\0';
  }();
  return value;
}

void write_fd(int fd, std::string_view text) {
  // Straight to the descriptor rather than through stdio: Ctrl+C interrupts a blocked write
  // (the handler has no SA_RESTART), and stdio would drop the rest of the line then.
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // The write was blocked when Ctrl+C came. Finish the line if the reader takes it
      // soon; a reader that has stopped must not keep the interrupt from ending the wait.
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 200) <= 0) return;
    } else {
      return;  // output closed: nothing more can be shown
    }
  }
}

bool screen_has_color() {
  switch (color_choice) {
    case ColorChoice::kAlways:
      return true;
    case ColorChoice::kNever:
      return false;
    case ColorChoice::kAuto:
      break;
  }
  return !no_color() && (!color_terminal_only || screen_is_terminal());
}

void write_screen(std::string_view text) {
  if (!screen_has_color())
    write_fd(screen_fd, without_escapes(text));
  else
    write_fd(screen_fd, text);
}

int open_for_append(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void use_log_fd(int fd) {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = fd;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0) {
    log_device = opened.st_dev;
    log_inode = opened.st_ino;
  }
}

// A rotation (logrotate renames or removes the file, and may leave a new one in its place)
// would leave records going on into the old file: when the path names another file, or none,
// the log is opened there again, so a loop that runs for weeks needs no copytruncate.
void follow_rotation() {
  struct stat now {};
  if (::stat(log_path.c_str(), &now) == 0 && now.st_dev == log_device && now.st_ino == log_inode) return;
  const int fd = open_for_append(log_path);
  // The path cannot be opened right now: the old file keeps the records until it can.
  if (fd >= 0) use_log_fd(fd);
}

// Each non-empty line of `text` as one time-stamped record, after `prefix`.
void log_lines(std::string_view prefix, std::string_view text) {
  if (log_fd < 0) return;
  const std::string clean = without_escapes(text);
  const std::string stamp = local_time_stamp();
  std::string records;
  std::size_t start = 0;
  while (start <= clean.size()) {
    std::size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    std::string_view line(clean.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) records.append(stamp).append(" ").append(prefix).append(line).append("\n");
    start = end + 1;
  }
  if (records.empty()) return;
  follow_rotation();
  // A log that cannot take a record (full disk, say) must not stop the run.
  write_fd(log_fd, records);
}

void end_countdown() {
  if (!countdown_shown) return;
  countdown_shown = false;
  log_lines("", "倒计时结束");
}

void write_line(std::string_view color, std::string_view symbol, std::string_view raw_message) {
  end_countdown();
  // Messages carry peers' texts (error descriptions, answer fields); none of them may steer
  // the terminal. The program's own line feeds stay: some messages begin or end with one.
  const std::string message = safe_text(raw_message, true);
  std::string line;
  line.reserve(color.size() + symbol.size() + message.size() + 16);
  line.append(color).append("[").append(symbol).append("] ").append(message);
  line.append(Colors::RESET).append("\n");
  write_screen(line);
  log_lines(fmt::format("[{}] ", symbol), message);
}

}  // namespace

void write_plain(std::string_view text) {
  if (!text.empty() && text.front() == '\r') {
    if (!countdown_shown) log_lines("", text.substr(1));
    countdown_shown = true;
  } else {
    end_countdown();
  }
  write_screen(text);
}

void write_plain_logged(std::string_view text) {
  write_plain(text);
  log_lines("", text);
}

void write_data(std::string_view text) { write_fd(STDOUT_FILENO, text); }

void write_to_stderr(std::string_view text) { write_fd(STDERR_FILENO, text); }

void set_screen_to_stderr(bool to_stderr) { screen_fd = to_stderr ? STDERR_FILENO : STDOUT_FILENO; }

void set_color(ColorChoice choice, bool terminal_only) {
  color_choice = choice;
  color_terminal_only = terminal_only;
}

bool screen_is_terminal() {
  // Asked once per descriptor: what standard output is does not change during a run.
  static int answers[] = {-1, -1, -1};
  int& answer = answers[screen_fd];
  if (answer < 0) answer = ::isatty(screen_fd) == 1 ? 1 : 0;
  return answer == 1;
}

std::string open_log_file(const std::string& path) {
  const int fd = open_for_append(path);
  if (fd < 0) return errno == ENOENT ? "所在目录不存在" : errno == EACCES ? "没有权限" : std::strerror(errno);
  use_log_fd(fd);
  log_path = path;
  // Reopened by name after a rotation, so a relative name is kept from the folder it meant.
  if (!path.starts_with('/')) {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) != nullptr) log_path = std::string(folder) + "/" + path;
  }
  return {};
}

void write_log_record(std::string_view text) { log_lines("", text); }

std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      // CSI: parameter and intermediate bytes up to a final byte in 0x40..0x7E.
      std::size_t j = i + 2;
      while (j < text.size() && (text[j] < 0x40 || text[j] > 0x7E)) ++j;
      i = j;
    }
  }
  return out;
}

std::string local_time_stamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset_min = local.tm_gmtoff / 60;
  const long magnitude = offset_min < 0 ? -offset_min : offset_min;
  return fmt::format("{}.{:03}{}{:02}:{:02}", date, now.tv_usec / 1000, offset_min < 0 ? '-' : '+',
                     magnitude / 60, magnitude % 60);
}

void Logger::info(std::string_view message) { write_line(Colors::WHITE, "✓", message); }
void Logger::warn(std::string_view message) { write_line(Colors::YELLOW, "⚠", message); }
void Logger::error(std::string_view message) { write_line(Colors::RED, "✗", message); }
void Logger::success(std::string_view message) { write_line(Colors::GREEN, "✅", message); }
void Logger::loading(std::string_view message) { write_line(Colors::CYAN, "⟳", message); }

}  // namespace tarnwick

#include "console/logger.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/safe_text.h"
#include "platform/interrupt.h"
#include "platform/output.h"

namespace tarnwick {
namespace {

// The process has one screen and one log file, so this state is the process's; every entry
// point below takes this one lock, so that lines from several threads never tear or mix.
std::mutex g_output;

int screen_fd = STDOUT_FILENO;
ColorChoice color_choice = ColorChoice::kAuto;
bool color_terminal_only = false;
int log_fd = -1;
// Where the log file was opened (absolute) and which file that was, to notice a rotation.
std::string log_path;
// What a file the log goes on in after a rotation starts with.
std::string log_reopen_record;
dev_t log_device = 0;
ino_t log_inode = 0;
// A countdown rewrites one line in place; the log keeps only where it started and ended.
bool countdown_shown = false;
// The run's first record, held until the log file is known to be one of its own.
std::string log_opening;
// The log file did not exist before this run opened it.
bool log_created = false;
// The status line at the bottom of a terminal screen, drawn after every write; empty: none.
std::string status_text;
// Whether a log file is open, for a thread that collects its records without the lock.
std::atomic<bool> log_wanted{false};

// What a thread collects while an OutputBlock of its own is alive.
struct Collected {
  std::string screen;
  std::string log;
};
thread_local std::optional<Collected> t_block;

// Erases the status line at the start of the cursor's row, which is where it stands.
constexpr std::string_view kEraseLine = "\r\x1b[K";

// The notes of the lines a thread writes. A failure is worded and written on one thread, so each
// thread keeps its own: no lock, and no note of another wallet's failure on this one's lines.
struct LogNote {
  std::string shown;
  std::string note;
};
constexpr std::size_t kLogNotesKept = 8;
thread_local std::vector<LogNote> log_notes;

// A character that goes on a host name, an address or a port.
bool continues_name(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
         c == '_' || c == ':' || c == ']';
}

// Whether `message` shows `text` whole: "127.0.0.1:9" is not shown by "127.0.0.1:90".
bool shows(std::string_view message, std::string_view text) {
  for (std::size_t at = message.find(text); at != std::string_view::npos; at = message.find(text, at + 1)) {
    const std::size_t end = at + text.size();
    const bool starts = at == 0 || !continues_name(text.front()) || !continues_name(message[at - 1]);
    const bool ends = end == message.size() || !continues_name(text.back()) || !continues_name(message[end]);
    if (starts && ends) return true;
  }
  return false;
}

// The log form of `message`: each note whose text it shows, at its end.
std::string with_log_notes(const std::string& message) {
  std::string logged = message;
  for (const LogNote& note : log_notes) {
    if (shows(message, note.shown)) logged += "（" + note.note + "）";
  }
  return logged;
}

bool no_color() {
  // no-color.org: present and not empty. Read once: the environment does not change.
  static const bool value = [] {
    const char* text = std::getenv("NO_COLOR");
    return text != nullptr && *text != '\0';
  }();
  return value;
}

// The screen (or a command's data) can no longer be shown: the run stops where it safely can,
// as after Ctrl+C, and says nothing more there.
void write_shown(int fd, std::string_view text) {
  if (platform::write_output(fd, text) == platform::Written::kClosed && fd == STDOUT_FILENO)
    platform::request_stop(SIGPIPE);
}

std::string write_fault_text(int error) {
  switch (error) {
    case EFBIG:
      return "文件已达大小上限";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "磁盘配额已满";
    default:
      return std::strerror(error);
  }
}

// A log that cannot take a record (full disk, a size limit) must not stop the run: said once
// on standard error, then no more records are tried.
void write_log(std::string_view records) {
  std::size_t done = 0;
  while (done < records.size()) {
    const ssize_t n = ::write(log_fd, records.data() + done, records.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : ENOSPC;
    ::close(log_fd);
    log_fd = -1;
    log_wanted.store(false);
    platform::write_output(STDERR_FILENO, fmt::format("[✗] 日志文件无法写入（{}），此后的记录不再写入日志\n",
                                                      write_fault_text(error)));
    return;
  }
}

bool screen_is_terminal_locked() {
  // Asked once per descriptor: what standard output is does not change during a run.
  static int answers[] = {-1, -1, -1};
  int& answer = answers[screen_fd];
  if (answer < 0) answer = ::isatty(screen_fd) == 1 ? 1 : 0;
  return answer == 1;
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
  return !no_color() && (!color_terminal_only || screen_is_terminal_locked());
}

void write_screen(std::string_view text) {
  std::string shown = screen_has_color() ? std::string(text) : without_escapes(text);
  // The status line goes below whatever is written, in the same write, so it never splits it.
  if (!status_text.empty()) shown = std::string(kEraseLine) + shown + status_text;
  write_shown(screen_fd, shown);
}

// The log file opened for appending, or -1 with errno set (ENODEV for what is no plain file).
// Non-blocking, so that a FIFO never holds the open; what was opened is then asked what it
// is, so nothing can be put in its place between the look and the use.
int open_for_append(const std::string& path, bool* created = nullptr) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 && created != nullptr) *created = true;
  }
  if (fd < 0 && errno == ENXIO) errno = ENODEV;  // a FIFO without a reader
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

void use_log_fd(int fd) {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = fd;
  log_wanted.store(true);
  struct stat opened {};
  if (::fstat(fd, &opened) == 0) {
    log_device = opened.st_dev;
    log_inode = opened.st_ino;
  }
}

// A rotation (logrotate renames or removes the file, and may leave a new one in its place)
// would leave records going on into the old file: when the path names another file, or none,
// the log is opened there again, so a loop that runs for weeks needs no copytruncate. True
// when it was.
bool follow_rotation() {
  struct stat now {};
  if (::stat(log_path.c_str(), &now) == 0 && now.st_dev == log_device && now.st_ino == log_inode)
    return false;
  const int fd = open_for_append(log_path);
  // The path cannot be opened right now: the old file keeps the records until it can.
  if (fd < 0) return false;
  use_log_fd(fd);
  return true;
}

// Each non-empty line of `text` as one record stamped now, after `prefix`.
std::string records_of(std::string_view prefix, std::string_view text) {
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
  return records;
}

// Appends whole records to the log file; the run's first record goes before the first of them.
void append_records(std::string records) {
  if (log_fd < 0) return;
  if (!log_opening.empty()) {
    records.insert(0, local_time_stamp() + " " + log_opening + "\n");
    log_opening.clear();
  }
  if (records.empty()) return;
  // The new file would otherwise start in the middle of a run, with nothing to say whose.
  if (follow_rotation() && !log_reopen_record.empty())
    records.insert(0, local_time_stamp() + " " + without_escapes(log_reopen_record) + "\n");
  write_log(records);
}

void log_lines(std::string_view prefix, std::string_view text) {
  if (log_fd < 0) return;
  append_records(records_of(prefix, text));
}

// Keeps `text` for the screen, and its records for the log, in the calling thread's block.
// False when the thread collects none.
bool collect(std::string_view text, std::string_view log_prefix, bool logged) {
  if (!t_block) return false;
  t_block->screen.append(text);
  if (logged && log_wanted.load()) t_block->log += records_of(log_prefix, without_escapes(text));
  return true;
}

void end_countdown() {
  if (!countdown_shown) return;
  countdown_shown = false;
  log_lines("", "倒计时结束");
}

void write_line(std::string_view color, std::string_view symbol, std::string_view raw_message) {
  // Messages carry peers' texts (error descriptions, answer fields); none of them may steer
  // the terminal. The program's own line feeds stay: some messages begin or end with one.
  const std::string message = safe_text(raw_message, true);
  std::string line;
  line.reserve(color.size() + symbol.size() + message.size() + 16);
  line.append(color).append("[").append(symbol).append("] ").append(message);
  line.append(Colors::RESET).append("\n");
  // Made on the writing thread, whose notes these are.
  const std::string logged = with_log_notes(message);
  const std::string prefix = fmt::format("[{}] ", symbol);
  if (t_block) {
    t_block->screen += line;
    if (log_wanted.load()) t_block->log += records_of(prefix, logged);
    return;
  }
  const std::lock_guard<std::mutex> lock(g_output);
  end_countdown();
  write_screen(line);
  log_lines(prefix, logged);
}

void write_plain_locked(std::string_view text) {
  if (!text.empty() && text.front() == '\r') {
    if (!countdown_shown) log_lines("", text.substr(1));
    countdown_shown = true;
  } else {
    end_countdown();
  }
  write_screen(text);
}

}  // namespace

void write_plain(std::string_view text) {
  if (collect(text, "", false)) return;
  const std::lock_guard<std::mutex> lock(g_output);
  write_plain_locked(text);
}

void write_plain_logged(std::string_view text) {
  if (collect(text, "", true)) return;
  const std::lock_guard<std::mutex> lock(g_output);
  write_plain_locked(text);
  log_lines("", text);
}

void write_data(std::string_view text) {
  const std::lock_guard<std::mutex> lock(g_output);
  write_shown(STDOUT_FILENO, text);
}

void write_to_stderr(std::string_view text) {
  const std::lock_guard<std::mutex> lock(g_output);
  write_shown(STDERR_FILENO, text);
}

void set_screen_to_stderr(bool to_stderr) {
  const std::lock_guard<std::mutex> lock(g_output);
  screen_fd = to_stderr ? STDERR_FILENO : STDOUT_FILENO;
}

void set_color(ColorChoice choice, bool terminal_only) {
  const std::lock_guard<std::mutex> lock(g_output);
  color_choice = choice;
  color_terminal_only = terminal_only;
}

bool screen_is_terminal() {
  const std::lock_guard<std::mutex> lock(g_output);
  return screen_is_terminal_locked();
}

std::string open_log_file(const std::string& path) {
  const std::lock_guard<std::mutex> lock(g_output);
  log_created = false;
  const int fd = open_for_append(path, &log_created);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        return "所在目录不存在";
      case EACCES:
        return "没有权限";
      case ENODEV:
      case EISDIR:
        return "不是普通文件";
      default:
        return std::strerror(errno);
    }
  }
  use_log_fd(fd);
  log_path = path;
  // Reopened by name after a rotation, so a relative name is kept from the folder it meant.
  if (!path.starts_with('/')) {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) != nullptr) log_path = std::string(folder) + "/" + path;
  }
  return {};
}

void write_log_record(std::string_view text) {
  if (t_block) {
    if (log_wanted.load()) t_block->log += records_of("", text);
    return;
  }
  const std::lock_guard<std::mutex> lock(g_output);
  log_lines("", text);
}

void add_log_note(std::string shown, std::string note) {
  if (shown.empty()) return;
  std::erase_if(log_notes, [&](const LogNote& kept) { return kept.shown == shown; });
  if (log_notes.size() >= kLogNotesKept) log_notes.erase(log_notes.begin());
  // The note is written as lines are: nothing in it may steer a terminal that shows the log.
  log_notes.push_back({std::move(shown), safe_text(note)});
}

void set_log_reopen_record(std::string text) {
  const std::lock_guard<std::mutex> lock(g_output);
  log_reopen_record = std::move(text);
}

OutputBlock::OutputBlock() : owner_(!t_block) {
  if (owner_) t_block.emplace();
}

OutputBlock::~OutputBlock() {
  if (!owner_) return;
  write();
  t_block.reset();
}

void OutputBlock::write() {
  if (!owner_ || (t_block->screen.empty() && t_block->log.empty())) return;
  Collected taken = std::move(*t_block);
  *t_block = Collected();
  const std::lock_guard<std::mutex> lock(g_output);
  end_countdown();
  if (!taken.screen.empty()) write_screen(taken.screen);
  append_records(std::move(taken.log));
}

void show_status_line(std::string_view text, bool now) {
  const std::lock_guard<std::mutex> lock(g_output);
  if (!screen_is_terminal_locked() || text.empty()) return;
  status_text = text;
  if (now) write_shown(screen_fd, std::string(kEraseLine) + status_text);
}

void clear_status_line() {
  const std::lock_guard<std::mutex> lock(g_output);
  if (status_text.empty()) return;
  status_text.clear();
  write_shown(screen_fd, kEraseLine);
}

void set_log_opening(std::string_view text) {
  const std::lock_guard<std::mutex> lock(g_output);
  log_opening = text;
}

void start_log() {
  const std::lock_guard<std::mutex> lock(g_output);
  if (!log_opening.empty()) log_lines("", "");
}

bool log_file_is(const std::string& path) {
  const std::lock_guard<std::mutex> lock(g_output);
  struct stat info {};
  return log_fd >= 0 && ::stat(path.c_str(), &info) == 0 && info.st_dev == log_device &&
         info.st_ino == log_inode;
}

void close_log_file() {
  const std::lock_guard<std::mutex> lock(g_output);
  if (log_fd < 0) return;
  ::close(log_fd);
  log_fd = -1;
  log_wanted.store(false);
  log_opening.clear();
  // A file this run made only to find it may not be used leaves nothing behind.
  if (log_created) ::unlink(log_path.c_str());
}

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
  // The offset by hand: fmt 9 writes it only as "+0800", and the stamp's form is "+08:00".
  const long offset_min = local.tm_gmtoff / 60;
  const long magnitude = offset_min < 0 ? -offset_min : offset_min;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}{}{:02}:{:02}", local, now.tv_usec / 1000,
                     offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

void Logger::info(std::string_view message) { write_line(Colors::WHITE, "✓", message); }
void Logger::warn(std::string_view message) { write_line(Colors::YELLOW, "⚠", message); }
void Logger::error(std::string_view message) { write_line(Colors::RED, "✗", message); }
void Logger::success(std::string_view message) { write_line(Colors::GREEN, "✅", message); }
void Logger::loading(std::string_view message) { write_line(Colors::CYAN, "⟳", message); }

}  // namespace tarnwick

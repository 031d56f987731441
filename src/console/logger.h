// The colour table, the writer of the five kinds of log line, and where output goes: the
// screen (standard output, or standard error while a command's data owns standard output),
// whether it gets colour (NO_COLOR, --color, a terminal or not), and the optional log file.
// The process has one screen and one log, so these are the process's; every function here may
// be called from several threads (one lock, held while one line or text is written).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// ANSI SGR sequences, written raw where the screen gets colour (see set_color) and removed
/// from everything else.
struct Colors {
  Colors() = delete;
  static constexpr std::string_view RESET = "\x1b[0m";
  static constexpr std::string_view CYAN = "\x1b[36m";
  static constexpr std::string_view GREEN = "\x1b[32m";
  static constexpr std::string_view YELLOW = "\x1b[33m";
  static constexpr std::string_view RED = "\x1b[31m";
  static constexpr std::string_view WHITE = "\x1b[37m";
};

/// Each operation writes colour, "[symbol] ", the message, reset and LF as one write, then
/// flushes, so a line shows whole even through a pipe. The message is written unchanged
/// but for what a terminal would act on (controls other than LF, malformed UTF-8), which
/// shows escaped as safe_text writes it. With a log file open, the line is also appended
/// there, time-stamped and without colour.
class Logger {
 public:
  static void info(std::string_view message);
  static void warn(std::string_view message);
  static void error(std::string_view message);
  static void success(std::string_view message);
  static void loading(std::string_view message);
};

inline constexpr Logger logger{};

/// The line of 50 '=' above and below a wallet's heading and around the banner's link.
inline constexpr std::string_view kRuleLine = "==================================================";
static_assert(kRuleLine.size() == 50);

/// --color: auto (the default), always or never.
enum class ColorChoice { kAuto, kAlways, kNever };

/// How the screen's colour is chosen from now on. kAuto: none when NO_COLOR is set to a
/// non-empty value, else colour, but with `terminal_only` only while the screen is a terminal
/// (a command's output in cron mail or a file stays plain; the menu's colours show wherever it
/// runs). kAlways and kNever are the operator's word for this run and take precedence over
/// NO_COLOR. Until it is called: kAuto without `terminal_only`.
void set_color(ColorChoice choice, bool terminal_only);

/// Whether the screen (standard output, or standard error while it stands in) is a terminal.
bool screen_is_terminal();

/// Writes text to the screen unchanged (no line end added), whole and at once. Not logged,
/// except that a countdown (texts starting with CR) logs its first text and its end.
void write_plain(std::string_view text);

/// write_plain, and each non-empty line of `text` appended to the log file as well.
void write_plain_logged(std::string_view text);

/// Writes text to standard output whatever the screen is: a command's data.
void write_data(std::string_view text);

/// Writes text to standard error: usage errors.
void write_to_stderr(std::string_view text);

/// Sends the screen to standard error (true) or back to standard output (false).
void set_screen_to_stderr(bool to_stderr);

/// Opens `path` for appending (created with mode 0600; an existing file keeps its mode
/// and its content). Returns an empty text, or why the file cannot be opened: what is no
/// plain file (a FIFO, a device) is refused at once, never waited on. Writes nothing. Before
/// each record, a path that now names another file, or none (the log was rotated), is
/// opened afresh; the old file keeps the records while the path cannot be opened.
std::string open_log_file(const std::string& path);

/// Appends each non-empty line of `text` to the log file only, as records without a symbol.
void write_log_record(std::string_view text);

/// Keeps `note` for the log file alone: each line this thread writes from now on whose message
/// holds `shown` gets "（{note}）" at the end of its record, never on the screen. For a failure
/// worded in the program's own words, where its source's text (libcurl's English, say) would
/// only crowd the screen but may help whoever reads the log. Only the last few notes of a
/// thread are kept; a note for the same `shown` replaces the one before.
void add_log_note(std::string shown, std::string note);

/// While one is alive on a thread, what that thread writes through the functions above (log
/// lines, plain texts, log records; not write_data or write_to_stderr) is collected, each log
/// record stamped when it was made, and write() puts it out whole: the screen's part in one
/// write, the log's in one append, so that the work of one thread (a wallet worked beside
/// others) never mixes with another's. The destructor writes what is left, so a block cut
/// short by a failure or a stop still shows. A second block on the same thread collects
/// nothing of its own: its lines go into the first.
class OutputBlock {
 public:
  OutputBlock();
  ~OutputBlock();
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  /// Writes what was collected so far, and collects afresh.
  void write();

 private:
  bool owner_;
};

/// Shows `text` as the screen's last line, without a line end, while the screen is a terminal
/// (never on a pipe or a file, never in the log): every later write to the screen first erases
/// it and draws it again below what it wrote. Called again, it draws the new text in place,
/// or with `now` false leaves it to the next write (a block about to be written, say).
void show_status_line(std::string_view text, bool now = true);

/// Erases the status line, and no more is drawn.
void clear_status_line();

/// The record (one line, without a symbol) that opens the file the log is opened again at
/// after a rotation, before the record that found the rotation.
void set_log_reopen_record(std::string text);

/// The record the log file starts this run with, held until the first record that follows
/// (or start_log), so that a log file that must not be written to never gets it.
void set_log_opening(std::string_view text);

/// Writes the held opening record now.
void start_log();

/// True when the log file is open and `path` names that same file (device and inode, links
/// followed).
bool log_file_is(const std::string& path);

/// Closes the log file without writing to it, and removes it when this run made it.
void close_log_file();

/// `text` without ANSI escape sequences (CSI sequences and lone escapes).
std::string without_escapes(std::string_view text);

/// The local time as ISO 8601 with milliseconds and the zone offset,
/// e.g. "2024-05-01T08:30:00.125+08:00".
std::string local_time_stamp();

}  // namespace tarnwick

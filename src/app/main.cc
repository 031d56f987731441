// Program entry: the command line first (a usage error ends with status 2 before anything
// is touched), then the working folder and the log file, the settings (a failure ends with
// status 1), and either a command or the banner and menu inside the two top-level handlers.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "app/commands.h"
#include "app/installed_docs.h"
#include "app/log_target.h"
#include "app/menu.h"
#include "app/run_marker.h"
#include "app/usage.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "platform/background_work.h"
#include "platform/interrupt.h"
#include "platform/open_files.h"
#include "runs/run_settings.h"
#include "settings/config.h"

namespace tarnwick {
namespace {

// Why a folder or file could not be used, in the words of the rest of the line.
std::string reason(int error) {
  switch (error) {
    case ENOENT:
      return "不存在";
    case ENOTDIR:
      return "不是目录";
    case EACCES:
      return "没有权限";
    default:
      return std::strerror(error);
  }
}

std::string working_folder() {
  char folder[4096];
  return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string("?");
}

// Open files a run needs besides its jobs' (standard streams, the log, the interrupt pipe, the
// settings and key files being read), and at most per job.
constexpr std::size_t kFilesBesideJobs = 64;
constexpr std::size_t kFilesPerJob = 8;

int usage_error(std::string_view problem) {
  write_to_stderr(usage_error_line(problem));
  return kExitUsage;
}

int refuse_log_file(const std::string& path, const std::string& taken) {
  close_log_file();
  return usage_error(fmt::format("日志文件 '{}' 是{}，不能用作日志", safe_text(path), taken));
}

int run_menu(const Program& program) {
  try {
    show_banner(program.settings);
    main_menu(program);
  } catch (const platform::Interrupted&) {
    platform::clear_interrupt();
    logger.warn("已取消");
  } catch (const std::exception& e) {
    logger.error(fmt::format("致命错误: {}", e.what()));
  }
  return 0;
}

int run_parsed(const Invocation& invocation, const std::vector<std::string>& args) {
  if (invocation.show_version) {
    write_data(version_text());
    return kExitOk;
  }
  if (invocation.show_help) {
    const bool chinese = help_in_chinese();
    write_data(invocation.command_name.empty() ? general_usage(chinese)
                                               : command_usage(invocation.command_name, chinese));
    return kExitOk;
  }
  // The menu's colours show wherever it runs; a command's only on a terminal (or when asked).
  set_color(invocation.color, invocation.command != Command::kMenu);
  for (const std::string& directory : invocation.directories)
    if (::chdir(directory.c_str()) != 0)
      return usage_error(fmt::format("无法进入目录 '{}': {}", safe_text(directory), reason(errno)));
  // The working folder is the one -C chose; every file of the run is named from it.
  const RunFiles files;
  if (invocation.log_file) {
    const std::string why = open_log_file(*invocation.log_file);
    if (!why.empty())
      return usage_error(fmt::format("无法打开日志文件 '{}': {}", safe_text(*invocation.log_file), why));
    const std::string folder = working_folder();
    // Held back until the file is known to be the log's own: appended to a file the program
    // reads, it would break the next run.
    set_log_opening(run_marker(args, folder));
    set_log_reopen_record(continued_marker(args, folder));
    if (const std::optional<std::string> taken = log_file_taken_before_settings(files))
      return refuse_log_file(*invocation.log_file, *taken);
  }
  const ConfigCheck loaded = load_config(files);
  if (!loaded.document) {
    logger.error(loaded.error);
    // The menu's start-up is the one line alone; a command, often a first try from a shell or
    // a timer, also says where it looked and how to point it elsewhere.
    if (loaded.missing && invocation.command != Command::kMenu) logger.info(missing_settings_hint());
    return kExitSetup;
  }
  // Read once, here; a value that cannot be used fails where it is first needed, but one that
  // guards what is signed, spent or sent refuses the start.
  const RunSettings settings = run_settings_from(*loaded.document, files);
  if (invocation.log_file) {
    if (const std::optional<std::string> taken = log_file_taken_by(files, settings))
      return refuse_log_file(*invocation.log_file, *taken);
    start_log();
  }
  if (settings.findings.refusal) {
    logger.error(*settings.findings.refusal);
    return kExitSetup;
  }
  KeyVault keys;
  const std::size_t jobs = invocation.jobs.value_or(settings.parallel_wallets);
  // Each job keeps a connection and libcurl's own pair of descriptors, and a probe opens a few
  // more; the default soft limit of 1024 would fail wallets from some three hundred jobs on.
  if (jobs > 1) platform::raise_open_files_limit(kFilesBesideJobs + kFilesPerJob * jobs);
  const Program program{.settings = settings, .files = files, .keys = keys, .jobs = jobs};
  if (invocation.command == Command::kMenu) return run_menu(program);
  return run_command(invocation, program);
}

int run(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parse_arguments(args);
  if (!parsed.invocation) return usage_error(parsed.problem);
  try {
    return run_parsed(*parsed.invocation, args);
  } catch (const platform::Interrupted& stop) {
    // Before the top-level handlers: a settings or log file that is a FIFO nobody writes.
    platform::clear_interrupt();
    logger.warn("已取消");
    return parsed.invocation->command == Command::kMenu ? kExitOk : interrupted_status(stop.signal);
  }
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  // Without the handler Ctrl+C would kill the program in the middle of a write or a send.
  if (const auto fault = platform::install_interrupt_handler()) {
    logger.error(fmt::format("致命错误: 无法设置 Ctrl+C 的处理（{}）", fault->text()));
    return kExitSetup;
  }
  const int status = run(std::vector<std::string>(argv + 1, argv + argc));
  // A key derivation that a stop left running still uses OpenSSL, whose exit handlers would
  // free its state under it: the process ends without them (the work dies with it).
  if (platform::left_work_running()) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}

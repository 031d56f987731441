/*
 * Takes the kernel's own figure for cores or memory and lowers it to what the process's cgroup v2
 * files allow. Both public functions look up the cgroup folder and parse its files with number_in,
 * where a missing file and the word "max" alike give nullopt and so set no limit. Nothing is
 * cached, so each call reads the current state.
 */
#include "platform/machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tarnwick::platform {
namespace {

// Takes the digits at the start and ignores what follows, so "2048 kB" gives 2048. A leading space
// or a number past 64 bits gives nullopt.
std::optional<std::uint64_t> number_in(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The folder of this process's own cgroup (v2, "0::/path" in /proc/self/cgroup); empty when
// there is none.
std::string cgroup_folder() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("0::")) return "/sys/fs/cgroup" + line.substr(3);
  return {};
}

// cpu.max reads "max 100000" without a quota, else "{quota} {period}" in microseconds.
std::optional<std::size_t> cgroup_cores(const std::string& folder) {
  std::istringstream fields(first_line(folder + "/cpu.max"));
  std::string quota, period;
  fields >> quota >> period;
  const std::optional<std::uint64_t> q = number_in(quota), p = number_in(period);
  if (!q || !p || *p == 0) return std::nullopt;
  // Rounded up: a quota of 150000 per 100000 counts as 2 cores, and a quota of 0 still as 1.
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, (*q + *p - 1) / *p));
}

std::optional<std::uint64_t> mem_available() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("MemAvailable:")) continue;
    std::string_view rest(line);
    // 13 is the length of "MemAvailable:"; the spaces after it must go, since number_in skips
    // none.
    rest.remove_prefix(rest.find_first_not_of(' ', 13));
    if (const std::optional<std::uint64_t> kib = number_in(rest)) return *kib * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  return std::nullopt;
}

}  // namespace

std::size_t usable_cores() {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask replaces the hardware count, which stands only if this call fails.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = std::max(1, CPU_COUNT(&set));
  const std::string folder = cgroup_folder();
  if (!folder.empty())
    if (const std::optional<std::size_t> quota = cgroup_cores(folder)) cores = std::min(cores, *quota);
  return cores;
}

std::optional<std::uint64_t> available_memory() {
  std::optional<std::uint64_t> available = mem_available();
  const std::string folder = cgroup_folder();
  if (folder.empty()) return available;
  // "max" when the cgroup sets no limit.
  const std::optional<std::uint64_t> limit = number_in(first_line(folder + "/memory.max"));
  const std::optional<std::uint64_t> used = number_in(first_line(folder + "/memory.current"));
  if (!limit) return available;
  // Without a usage figure the whole limit counts as left. Usage at or above the limit gives 0, as
  // the unsigned subtraction would wrap.
  const std::uint64_t left = !used ? *limit : *used < *limit ? *limit - *used : 0;
  return available ? std::min(*available, left) : left;
}

}  // namespace tarnwick::platform

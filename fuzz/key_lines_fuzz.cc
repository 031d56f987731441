// Accounts and proxy files: any bytes read as the file's trimmed lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "settings/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An in-memory file, so each input costs no disk write.
  int fd = memfd_create("lines", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The warn line for undecodable files goes to stdout; keep the fuzzer's output readable.
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  auto lines = tarnwick::read_lines_stripped({"lines", path});
  std::fclose(stdout);
  stdout = saved;
  close(fd);
  for (const auto& line : lines) {
    if (line.empty() || line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
      __builtin_trap();
  }
  return 0;
}

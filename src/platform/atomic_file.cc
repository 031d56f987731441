#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarnwick::platform {

namespace {

// Takes only a literal and an existing string, so nothing runs between the failing call and
// the reading of errno.
[[noreturn]] void fail(const char* step, const std::string& name, int error) {
  throw std::runtime_error(std::string(step) + " " + name + " 失败: " + std::strerror(error));
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void write_all(int fd, std::string_view content, const std::string& temp) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("写入", temp, errno);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Makes the rename itself durable; without it a crash could bring back the old name.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("打开目录", folder, errno);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; the rename is still done then.
  if (rc != 0 && error != EINVAL) fail("同步目录", folder, error);
}

}  // namespace

void replace_file_atomically(const std::string& path, std::string_view content, mode_t mode) {
  const std::string folder = folder_of(path);
  // A hidden name in the same folder: rename only replaces atomically within one file system.
  const auto slash = path.rfind('/');
  const std::string pattern =
      path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + name_of(path) + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  // mkostemp creates the file with mode 0600 and O_EXCL, so no one else can open it first.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail("创建临时文件", pattern, errno);
  const std::string temp_path(temp.data());
  try {
    if (::fchmod(fd, mode) != 0) fail("设置权限", temp_path, errno);
    write_all(fd, content, temp_path);
    if (::fsync(fd) != 0) fail("同步", temp_path, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    fail("关闭", temp_path, error);
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    fail("替换", path, error);
  }
  sync_folder(folder);
}

}  // namespace tarnwick::platform

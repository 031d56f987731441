#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/secure_random.h"
#include "platform/sleep.h"

namespace tarnwick::platform {

namespace {

// Deeper chains than this are taken for a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;
// The six characters mkostemp puts in place of XXXXXX come from this set; ours too.
constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;
// What stands between the file's name and the six random characters. No one names a copy of
// their own like this, so the clean-up of killed saves cannot take an operator's backup.
constexpr std::string_view kTempMarker = "tarnwick-tmp-";

// Takes only a literal and an existing string, so nothing runs between the failing call and
// the reading of errno.
[[noreturn]] void fail(FileFault step, const std::string& name, int error) {
  throw FileError(step, name, error);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".name.tarnwick-tmp-" beside the target: a hidden name in the same folder, since rename only
// replaces atomically within one file system.
std::string temp_name_prefix(const std::string& target) {
  return "." + name_of(target) + "." + std::string(kTempMarker);
}

std::string temp_prefix(const std::string& target) {
  const auto slash = target.rfind('/');
  return target.substr(0, slash == std::string::npos ? 0 : slash + 1) + temp_name_prefix(target);
}

void write_all(int fd, std::string_view content, const std::string& temp) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(FileFault::kWrite, temp, errno);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Makes the rename itself durable; without it a crash could bring back the old name.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(FileFault::kOpenFolder, folder, errno);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; the rename is still done then.
  if (rc != 0 && error != EINVAL) fail(FileFault::kSyncFolder, folder, error);
}

std::string read_link(const std::string& link, std::size_t size_hint) {
  std::vector<char> text(size_hint + 1 > 256 ? size_hint + 1 : 256);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) fail(FileFault::kReadLink, link, errno);
    if (static_cast<std::size_t>(n) < text.size())
      return std::string(text.data(), static_cast<std::size_t>(n));
    text.resize(text.size() * 2);
  }
}

// The content written, the mode set and the data synced; the one step every way shares.
void fill(int fd, std::string_view content, mode_t mode, const std::string& shown_name) {
  if (::fchmod(fd, mode) != 0) fail(FileFault::kSetMode, shown_name, errno);
  write_all(fd, content, shown_name);
  if (::fsync(fd) != 0) fail(FileFault::kSync, shown_name, errno);
}

// Gives the unnamed file at `fd` a fresh temporary name; false when this system offers no
// way to (no /proc and no right to AT_EMPTY_PATH), so the caller starts over with a named
// file.
bool name_unnamed(int fd, const std::string& prefix, std::string& temp_path) {
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kSuffixLength];
    // The generator names no system error of its own; EIO is the nearest the operator reads.
    if (!secure_random(random)) fail(FileFault::kTempName, prefix, EIO);
    temp_path = prefix;
    for (unsigned char r : random) temp_path += kNameCharacters[r % kNameCharacters.size()];
    if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != ENOENT && errno != EACCES && errno != EPERM) fail(FileFault::kNameTemp, temp_path, errno);
    if (::linkat(fd, "", AT_FDCWD, temp_path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) continue;
    return false;
  }
  fail(FileFault::kNameTemp, prefix + "XXXXXX", EEXIST);
}

// The temporary file, written and synced, under a name beside the target. Unnamed while it is
// written where the file system allows, so a kill in the middle leaves nothing behind.
std::string written_temp(const std::string& target, std::string_view content, mode_t mode,
                         bool allow_unnamed) {
  const std::string prefix = temp_prefix(target);
  if (allow_unnamed) {
    const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Any refusal (a file system without O_TMPFILE above all) leaves the named way to try.
    if (fd >= 0) {
      std::string temp_path;
      bool named = false;
      try {
        fill(fd, content, mode, prefix + "XXXXXX");
        named = name_unnamed(fd, prefix, temp_path);
      } catch (...) {
        ::close(fd);
        throw;
      }
      const int rc = ::close(fd);
      const int error = errno;
      if (!named) return written_temp(target, content, mode, false);
      if (rc != 0) {
        ::unlink(temp_path.c_str());
        fail(FileFault::kClose, temp_path, error);
      }
      return temp_path;
    }
  }
  const std::string pattern = prefix + "XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  // mkostemp creates the file with mode 0600 and O_EXCL, so no one else can open it first.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(FileFault::kCreateTemp, pattern, errno);
  const std::string temp_path(temp.data());
  try {
    fill(fd, content, mode, temp_path);
  } catch (...) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    fail(FileFault::kClose, temp_path, error);
  }
  return temp_path;
}

// A name of ours: the prefix with its marker and six characters of the set.
bool looks_like_our_temp(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixLength) return false;
  for (char c : name.substr(prefix.size()))
    if (kNameCharacters.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string write_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // A dangling link names the file to create.
      if (errno == ENOENT) return current;
      fail(FileFault::kInspect, current, errno);
    }
    if (!S_ISLNK(info.st_mode)) return current;
    if (hops == kMaxLinkHops) fail(FileFault::kResolveLinks, path, ELOOP);
    const std::string link = read_link(current, static_cast<std::size_t>(info.st_size));
    current = link.starts_with('/') ? link : folder_of(current) + "/" + link;
  }
}

void replace_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                             bool allow_unnamed) {
  const std::string target = write_target(path);
  const std::string temp_path = written_temp(target, content, mode, allow_unnamed);
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    fail(FileFault::kReplace, target, error);
  }
  sync_folder(folder_of(target));
}

void remove_stale_temporaries(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string prefix = temp_name_prefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;  // the save itself will say what is wrong with the folder
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!looks_like_our_temp(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only what this program would have made: a plain file of this user, 0600, one name.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600 ||
        info.st_nlink != 1)
      continue;
    ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

FileLock::FileLock(const std::string& path, int limit_ms) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(FileFault::kOpen, path, errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  try {
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno == ENOLCK || errno == EBADF || errno == EOPNOTSUPP || errno == EINVAL) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      if (errno != EWOULDBLOCK) fail(FileFault::kLock, path, errno);
      if (std::chrono::steady_clock::now() >= deadline)
        throw FileError(FileFault::kLockTimeout, path, 0, static_cast<std::uint64_t>(limit_ms / 1000));
      sleep_ms(50);  // Ctrl+C ends the wait here
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnwick::platform

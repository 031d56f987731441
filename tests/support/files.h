// Files for tests: a temporary working folder, reading a file whole, its permission bits, and
// a small tmpfs to stand for a full or read-only disk.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarnwick::testing {

/// A temporary working folder, removed with everything in it on scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes `content` to `relative` (folders made as needed) and returns the full path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

/// The bytes of the file at `path`; empty when it cannot be opened.
std::string read_file(const std::string& path);

/// The permission bits (07777) of the file at `path`; 0 when it does not exist.
mode_t mode_of(const std::string& path);

/// A tmpfs mounted over an existing folder while the object lives, detached on scope exit.
/// Mounting needs privileges a test may not have; mounted() says whether it happened.
class TmpfsMount {
 public:
  /// Mounts with the tmpfs `options` (e.g. "size=64k,mode=0700") over the folder `path`.
  TmpfsMount(std::string path, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  /// Makes the mounted file system read-only; false when refused (see why()).
  bool remount_read_only();
  /// Why the mount or the last remount failed, to show as the reason a test is skipped.
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tarnwick::testing

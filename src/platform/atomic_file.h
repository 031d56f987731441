// Replacing a whole file so that readers see either the old content or the new, never a mix;
// and the lock that lets several writers of one file take turns.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarnwick::platform {

/// The folder that holds `path`: "." for a bare name, "/" for a name at the root.
std::string folder_of(const std::string& path);

/// Where a write to `path` lands: `path` itself, or the end of its chain of symbolic links
/// (for a dangling link, the missing file it names, which a write then creates). Throws
/// FileError for a loop of links or a link that cannot be read.
std::string write_target(const std::string& path);

/// Writes `content` to a new temporary file beside the write target of `path` (created with
/// `mode`), fsyncs it, renames it over the target and fsyncs the folder; a symbolic link at
/// `path` stays and the file it names is replaced. The temporary file has no name while it
/// is written where the file system allows (O_TMPFILE), unless `allow_unnamed` is false.
/// Throws FileError with a short reason naming the step; a failure before the
/// rename removes the temporary file and leaves whatever was at the target untouched.
void replace_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                             bool allow_unnamed = true);

/// Removes the temporary files that replace_file_atomically leaves for `target` when it is
/// killed mid-write: regular files of this user, mode 0600 and one link, named
/// ".{name}.tarnwick-tmp-" and six letters or digits beside `target`, never anything else.
/// Only safe while holding the lock that all writers of `target` take.
void remove_stale_temporaries(const std::string& target);

/// An exclusive advisory lock (flock) on an existing file or folder, held for the object's
/// life. Locking a folder needs no lock file, so nothing is left behind in it.
class FileLock {
 public:
  /// Waits up to `limit_ms` for the lock. Ctrl+C ends the wait with Interrupted; at the
  /// limit, or when `path` cannot be opened, throws FileError. Where the file
  /// system offers no flock (some network file systems), holds nothing and says so in
  /// held().
  FileLock(const std::string& path, int limit_ms);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tarnwick::platform

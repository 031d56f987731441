// Whole-file reads with a size cap and strict UTF-8 checking, and the trimmed lines of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::platform {

/// What went wrong with a file, so that a caller can say it in its own words. Most name the
/// step of a write or a lock that failed, with the system's error number.
enum class FileFault {
  kTooLarge,     // larger than a whole-file read takes; number: its cap in MiB
  kNotUtf8,      // number: offset (from 0) of the first bad byte
  kNotRegular,   // a FIFO, device, socket or folder where a plain file must be
  kLockTimeout,  // number: the seconds waited
  kOpen,
  kRead,
  kOpenFolder,
  kInspect,  // lstat of one link of the chain
  kReadLink,
  kResolveLinks,  // too many links (ELOOP)
  kCreateTemp,
  kTempName,  // no random bytes for the name
  kNameTemp,
  kSetMode,
  kWrite,
  kSync,
  kSyncFolder,
  kClose,
  kReplace,
  kLock,
};

/// A file failure. what() is a short English text; the members carry the same facts.
class FileError : public std::runtime_error {
 public:
  FileError(FileFault fault, std::string path, int error = 0, std::uint64_t number = 0);
  FileFault fault() const { return fault_; }
  /// The path as the caller gave it (for a step of a write: the file that step worked on).
  const std::string& path() const { return path_; }
  /// errno of the failed step; 0 where none applies.
  int error() const { return error_; }
  /// The offset of kNotUtf8, the seconds of kLockTimeout.
  std::uint64_t number() const { return number_; }
  /// The same failure with another text (only the std::runtime_error part is replaced).
  FileError reworded(const std::string& message) const {
    FileError copy(*this);
    static_cast<std::runtime_error&>(copy) = std::runtime_error(message);
    return copy;
  }

 private:
  FileFault fault_;
  std::string path_;
  int error_;
  std::uint64_t number_;
};

/// True when anything (file, folder, link target) exists at `path`.
bool path_exists(const std::string& path);

/// True when `a` and `b` both exist and are the same file (links followed, hard links too).
bool same_file(const std::string& a, const std::string& b);

/// What a whole-file read takes unless its caller says otherwise.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

/// Reads the whole file; throws std::runtime_error "path: reason" when the system refuses (a
/// folder, no access), FileError for more than `max_bytes` (whole MiB) or bytes that are not
/// UTF-8. A FIFO is waited for until its writer sends or leaves; Ctrl+C ends that wait with
/// Interrupted.
std::string read_utf8_file(const std::string& path, std::size_t max_bytes = kMaxFileBytes);

/// read_utf8_file for what must be a plain file (a link to one included): anything else is
/// refused at once with kNotRegular, never waited on, and every failure is a FileError (kOpen
/// with the system's error for what the system refuses), so that a caller can name the file
/// once in its own words.
std::string read_regular_utf8_file(const std::string& path, std::size_t max_bytes = kMaxFileBytes);

/// A line of a text and its number, counted from 1 with blank lines included.
using NumberedLine = std::pair<std::size_t, std::string>;

/// The non-empty lines of `text` trimmed of Unicode white space (U+FEFF kept), in order; lines
/// end with LF, CR LF or a lone CR.
std::vector<NumberedLine> trimmed_lines(std::string_view text);

/// trimmed_lines of the file at `path`, read as read_utf8_file reads it (its failures travel
/// out); none when nothing is there.
std::vector<NumberedLine> read_trimmed_lines(const std::string& path);

}  // namespace tarnwick::platform

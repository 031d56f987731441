/*
 * Sets up and tears down what a test needs on disk, and reads back what the program left there.
 * TempDir and TmpfsMount each take their resource in the constructor and give it back in the
 * destructor. A folder that cannot be made throws, while a refused mount is only recorded along
 * with its reason, so the caller can go on and decide.
 */
#include "support/files.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnwick::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // mkdtemp writes the final name over the six X's in this buffer, so pattern names a real folder
  // only after the call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made a file read-only or a folder unwritable; undo that before removing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The error_code overload reports a failure without throwing, which a destructor must not do.
  fs::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full.string();
}

std::string TempDir::read(const std::string& relative) const {
  return read_file((fs::path(path_) / relative).string());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  // The mask drops the file type bits that st_mode also holds: a regular file's 0100644 comes back
  // as 0644.
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TmpfsMount::TmpfsMount(std::string path, const std::string& options) : path_(std::move(path)) {
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open, where a
  // plain unmount would fail with EBUSY.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount_read_only() {
  const bool ok = mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (!ok) why_ = std::string("cannot remount read-only: ") + std::strerror(errno);
  return ok;
}

}  // namespace tarnwick::testing

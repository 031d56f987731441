// Whole-file reads with a size cap and strict UTF-8 checking.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::platform {

/// True when anything (file, folder, link target) exists at `path`.
bool path_exists(const std::string& path);

/// Reads the whole file; throws std::runtime_error with a short reason (a folder, no
/// access, more than 16 MiB, bytes that are not UTF-8) naming the path as given. A FIFO is
/// waited for until its writer sends or leaves; Ctrl+C ends that wait with Interrupted.
std::string read_utf8_file(const std::string& path);

}  // namespace tarnwick::platform

// Replacing a whole file so that readers see either the old content or the new, never a mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tarnwick::platform {

/// Writes `content` to a new temporary file beside `path` (created with `mode`), fsyncs it,
/// renames it over `path` and fsyncs the folder. Throws std::runtime_error with a short
/// reason naming the step; a failure before the rename removes the temporary file and
/// leaves whatever was at `path` untouched.
void replace_file_atomically(const std::string& path, std::string_view content, mode_t mode);

}  // namespace tarnwick::platform

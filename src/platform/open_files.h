// How many files the process may hold open at once.
#pragma once

#include <cstddef>

namespace tarnwick::platform {

/// Raises the process's soft limit on open files (RLIMIT_NOFILE) to `wanted`, as far as its hard
/// limit allows; never lowers it. Returns the soft limit it leaves.
std::size_t raise_open_files_limit(std::size_t wanted);

}  // namespace tarnwick::platform

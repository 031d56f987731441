// What this machine can give the process now: cores to run on and memory to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnwick::platform {

/// The cores this process may run on: those of its CPU affinity (taskset, a container's
/// cpuset), fewer when its cgroup's CPU quota (cpu.max) allows less; at least 1.
std::size_t usable_cores();

/// The bytes the system could give this process now without swapping: MemAvailable, and no
/// more than its cgroup's memory limit leaves (memory.max less memory.current), when one is
/// set. nullopt when neither can be read.
std::optional<std::uint64_t> available_memory();

}  // namespace tarnwick::platform

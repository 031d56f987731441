// The program's name and version as it shows them.
#pragma once

#include <string_view>

namespace tarnwick {

/// "tarnwick 2.0": the name and the project's version (CMakeLists.txt keeps the number, the
/// one place it is written; the package takes it from there too).
std::string_view program_version();

}  // namespace tarnwick

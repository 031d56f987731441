// Line input from standard input that Ctrl+C breaks at once, without std::cin.
#pragma once

#include <string>

namespace tarnwick::platform {

/// Reads one line from fd 0 and returns it without its line end (LF, CR LF).
/// Throws Interrupted on Ctrl+C (SIGINT, or a 0x03 byte from a raw terminal), and
/// std::runtime_error when input ends before a line end.
std::string read_line();

}  // namespace tarnwick::platform

// The texts of -h/--help, COMMAND --help and -V/--version.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// The general usage: Chinese first, then English; every command and the exit statuses.
std::string general_usage();

/// One command's usage (`name` as the command table spells it), Chinese then English.
std::string command_usage(std::string_view name);

/// "tarnwick 2.0" and a line end.
std::string version_text();

}  // namespace tarnwick

// The record that opens a run in the log file, so runs appended day after day can be told
// apart.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

/// "tarnwick 2.0 开始: {command line}（目录 {folder}）": the program's name and `args` as a
/// shell would take them back (an argument with a space, a quote or another special character
/// in single quotes), and the folder the run works in.
std::string run_marker(const std::vector<std::string>& args, const std::string& folder);

}  // namespace tarnwick

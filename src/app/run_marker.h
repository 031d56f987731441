// The records that open a run in the log file, and a file the log goes on in after a
// rotation, so runs appended day after day, and the files logrotate leaves, can be told apart.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

/// "tarnwick 2.0 开始: {command line}（目录 {folder}）": the program's name and `args` as a
/// shell would take them back (an argument with a space, a quote or another special character
/// in single quotes), and the folder the run works in.
std::string run_marker(const std::vector<std::string>& args, const std::string& folder);

/// "tarnwick 2.0 继续: {command line}（目录 {folder}）": the same for the first record of the
/// file a rotated log is opened again at.
std::string continued_marker(const std::vector<std::string>& args, const std::string& folder);

}  // namespace tarnwick

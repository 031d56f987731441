// Where the documents that come with the program are, for lines that point an operator to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

/// The absolute path of `name` among the installed documents (share/doc/tarnwick beside the
/// program's bin folder, as the package lays it out), or nothing when the program runs from
/// a build folder or the file is not there.
std::optional<std::string> installed_doc(std::string_view name);

/// The info line after "缺少配置文件 ...": the absolute path looked for, -C, and where the
/// example settings are.
std::string missing_settings_hint();

}  // namespace tarnwick

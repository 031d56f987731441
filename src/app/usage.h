// The texts of -h/--help, COMMAND --help and -V/--version.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// Whether help is shown in Chinese: yes unless the locale (LC_ALL, LC_MESSAGES, LANG, the
/// first one set) names another language, in which case it is English.
bool help_in_chinese();

/// The general usage in one language: every command and the exit statuses, each line at most
/// 80 columns wide (a CJK character takes two).
std::string general_usage(bool chinese);

/// One command's usage (`name` as the command table spells it), in one language.
std::string command_usage(std::string_view name, bool chinese);

/// "tarnwick 2.0" and a line end.
std::string version_text();

}  // namespace tarnwick

// The --log file must be a file of its own: never one the program reads or keeps its keys in.
#pragma once

#include <optional>
#include <string>

#include "runs/run_settings.h"
#include "settings/run_files.h"

namespace tarnwick {

/// What the open log file is besides, among the files known before the settings are read
/// (the settings file and wallets.json of `files`, the password file), e.g. "配置文件
/// config/config.json"; nothing when it is none of them. Files are compared as the system
/// knows them (device and inode), so a link or another spelling of the path is seen through.
std::optional<std::string> log_file_taken_before_settings(const RunFiles& files);

/// The same for those and the files the settings name: the accounts file, the proxy file,
/// and any file in the key folder.
std::optional<std::string> log_file_taken_by(const RunFiles& files, const RunSettings& settings);

}  // namespace tarnwick

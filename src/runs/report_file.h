// Writing a report into the file the operator named.
#pragma once

#include <string>
#include <string_view>

#include "runs/run_settings.h"
#include "settings/run_files.h"

namespace tarnwick {

/// Replaces `path` with `content` atomically (temporary file beside it, fsync, rename; mode
/// 0600, as the addresses and balances of every wallet together are the operator's business),
/// then writes the success line "报告已保存到 {path}"; on failure the error line
/// "报告未保存: {reason}" instead, the file left as it was. Refuses a path that is one of the
/// files the run keeps (kept_file_matching with `files` and `settings`: the settings file,
/// wallets.json, the password file, the accounts and proxy files, a file of the key folder): a
/// report written there would take the keys or the settings with it. Returns whether it saved.
bool save_report_file(const std::string& path, std::string_view content, const RunFiles& files,
                      const RunSettings& settings);

}  // namespace tarnwick

/*
 * Both checks share one lookup that matches the open log against the run's files, so the log must
 * be opened first.
 */
#include "app/log_target.h"

#include "console/logger.h"
#include "runs/kept_files.h"

namespace tarnwick {
namespace {

// `settings` is null before the configuration is read.
std::optional<std::string> taken(const RunFiles& files, const RunSettings* settings) {
  if (std::optional<KeptFile> kept = kept_file_matching(log_file_is, files, settings)) return kept->described;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> log_file_taken_before_settings(const RunFiles& files) {
  return taken(files, nullptr);
}

std::optional<std::string> log_file_taken_by(const RunFiles& files, const RunSettings& settings) {
  return taken(files, &settings);
}

}  // namespace tarnwick

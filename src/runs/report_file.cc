/*
 * Writes a report only after checking that its path is not a file the run depends on. A refusal
 * and a failed write are both thrown and meet in one handler, so the caller gets a log line and
 * false, not an exception.
 */
#include "runs/report_file.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <stdexcept>

#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "runs/kept_files.h"

namespace tarnwick {

bool save_report_file(const std::string& path, std::string_view content, const RunFiles& files,
                      const RunSettings& settings) {
  try {
    const auto is_path = [&](const std::string& file) { return platform::same_file(path, file); };
    // Must come before the write, which would already have replaced the kept file.
    if (const std::optional<KeptFile> kept = kept_file_matching(is_path, files, &settings))
      throw std::runtime_error(
          fmt::format("不能用报告覆盖 {}（其中有私钥或配置）", safe_text(kept->written)));
    with_program_text([&] { platform::replace_file_atomically(path, content, 0600); });
  } catch (const std::exception& failure) {
    logger.error(fmt::format("报告未保存: {}", failure.what()));
    return false;
  }
  logger.success(fmt::format("报告已保存到 {}", safe_text(path)));
  return true;
}

}  // namespace tarnwick

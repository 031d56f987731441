/*
 * Finds packaged documents by the running executable's own location, and builds the
 * missing-settings hint on that lookup.
 */
#include "app/installed_docs.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace tarnwick {

std::optional<std::string> installed_doc(std::string_view name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // Two parents up drop the program's name and its folder: /opt/x/bin/prog looks in
  // /opt/x/share/doc/tarnwick.
  const std::filesystem::path doc = program.parent_path().parent_path() / "share/doc/tarnwick" / name;
  if (!std::filesystem::is_regular_file(doc, error)) return std::nullopt;
  return doc.string();
}

std::string missing_settings_hint() {
  std::error_code error;
  std::filesystem::path looked_for = std::filesystem::current_path(error);
  // When the working folder cannot be read, the path is empty and the hint shows plain
  // config/config.json.
  looked_for /= "config/config.json";
  const std::optional<std::string> example = installed_doc("config.example.json");
  return fmt::format("查找的是 {}；用 -C DIR 可在另一个目录中运行。示例配置: {}", looked_for.string(),
                     example ? *example : "源码中的 config/config.example.json");
}

}  // namespace tarnwick

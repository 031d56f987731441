#include "settings/state_file.h"

#include <fmt/format.h>

#include <stdexcept>

#include "console/platform_text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

// As long as a save of wallets.json waits: another run's update is over long before.
constexpr int kLockWaitMs = 30000;

// These files hold a line or two per wallet: 16 MiB is room for far more wallets than a run works.
constexpr std::size_t kMaxStateBytes = std::size_t{16} << 20;

Json parse_state(const std::string& path) {
  const std::string text = with_program_text([&] { return platform::read_utf8_file(path, kMaxStateBytes); });
  Json state;
  try {
    state = parse_bounded_json(text);
  } catch (const Json::exception&) {
    throw std::runtime_error(fmt::format("{} 不是有效的 JSON", path));
  }
  if (!state.is_object()) throw std::runtime_error(fmt::format("{} 的内容不是 JSON 对象", path));
  return state;
}

}  // namespace

std::optional<Json> read_state_file(const std::string& path) {
  if (!platform::path_exists(path)) return std::nullopt;
  return parse_state(path);
}

void update_state_file(const std::string& path,
                       const std::function<bool(std::optional<Json>& state)>& change) {
  with_program_text([&] {
    const std::string target = platform::write_target(path);
    platform::FileLock lock(platform::folder_of(target), kLockWaitMs);
    if (lock.held()) platform::remove_stale_temporaries(target);
    std::optional<Json> state;
    if (platform::path_exists(target)) state = parse_state(target);
    if (change(state) && state) platform::replace_file_atomically(target, state->dump(2) + "\n", 0600);
  });
}

}  // namespace tarnwick

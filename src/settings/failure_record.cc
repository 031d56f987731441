/*
 * Converts the failed wallets of each command to and from a JSON state file, where an object under
 * the command's name holds the finished flag and the list of entries. Reading is strict: one
 * invalid entry makes the whole record throw, so a partial list is never returned. Writing is
 * lenient and turns a std::exception into a warning.
 */
#include "settings/failure_record.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "settings/state_file.h"

namespace tarnwick {
namespace {

RecordedFailure entry_of(const Json& entry) {
  // An entry that is not an object, or has no position, leaves a null pointer and throws below,
  // before the address lookup.
  const Json* position = entry.is_object() && entry.contains("position") ? &entry["position"] : nullptr;
  if (position == nullptr || !position->is_number_integer() || position->get<std::int64_t>() < 1)
    throw std::runtime_error("失败记录中的位置无效");
  RecordedFailure failure{position->get<std::size_t>(), std::nullopt};
  // An absent or null address means the key gave none, and null is what json_of writes for that
  // case. A value that is present but does not parse is an error.
  if (const auto address = entry.find("address"); address != entry.end() && !address->is_null()) {
    failure.address = address->is_string() ? eth::parse_address(address->get<std::string>()) : std::nullopt;
    if (!failure.address) throw std::runtime_error("失败记录中的地址无效");
  }
  return failure;
}

Json json_of(const FailureRecord& record) {
  Json failed = Json::array();
  for (const RecordedFailure& failure : record.failed)
    failed.push_back(
        Json{{"position", failure.position},
             {"address", failure.address ? Json(eth::checksum_address(*failure.address)) : Json()}});
  return Json{{"finished", record.finished}, {"failed", std::move(failed)}};
}

}  // namespace

std::optional<FailureRecord> read_failure_record(const std::string& path, std::string_view command) {
  const std::optional<Json> state = read_state_file(path);
  if (!state) return std::nullopt;
  const auto found = state->find(command);
  if (found == state->end()) return std::nullopt;
  const Json& record = *found;
  // The order matters: operator[] on a const JSON object requires the key to exist, so contains()
  // has to come before each type test.
  if (!record.is_object() || !record.contains("finished") || !record["finished"].is_boolean() ||
      !record.contains("failed") || !record["failed"].is_array())
    throw std::runtime_error(fmt::format("{} 中 {} 的记录无效", path, command));
  FailureRecord result{record["finished"].get<bool>(), {}};
  for (const Json& entry : record["failed"]) result.failed.push_back(entry_of(entry));
  return result;
}

void write_failure_record(const std::string& path, std::string_view command, const FailureRecord& record) {
  try {
    update_state_file(path, [&](std::optional<Json>& state) {
      // A missing file starts as an empty object; otherwise only this command's entry is replaced.
      if (!state) state = Json::object();
      (*state)[std::string(command)] = json_of(record);
      return true;
    });
  } catch (const std::exception& e) {
    logger.warn(fmt::format("失败记录未能保存（--failed 用不上这次运行）: {}", safe_text(e.what())));
  }
}

}  // namespace tarnwick

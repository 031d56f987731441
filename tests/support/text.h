// Text tools for checks on what the program wrote: letter case and transaction hashes.
#pragma once

#include <concepts>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

/// `text` with its ASCII letters in lower case, so addresses and keys compare in any case.
std::string lowered(std::string_view text);
/// Either kind of JSON document the tests hold.
template <typename T>
concept JsonValue = std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>;
/// The same for a JSON string (a transaction's "from", say); throws when it is no string.
template <JsonValue Json>
std::string lowered(const Json& text) {
  return lowered(std::string_view(text.template get_ref<const std::string&>()));
}

/// `text` with every transaction hash ("0x" and 64 lower-case hex digits) replaced by `mask`:
/// hashes differ from run to run, everything else must match byte for byte.
std::string masked_hashes(const std::string& text, const std::string& mask = "0x<hash>");

/// The hashes in `text` that directly follow `label` (e.g. "交易已发送: "), in order.
std::vector<std::string> hashes_after(const std::string& text, const std::string& label);

}  // namespace tarnwick::testing

// The settings document: loading it, checking its shape, and the helpers of its one reading.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/bounded_json.h"
#include "settings/run_files.h"

namespace tarnwick {

/// What reading the settings file found: the document, or the one error line to show.
struct ConfigCheck {
  std::optional<Json> document;
  std::string error;
  /// There is no file at all (so a command's hint on where it looked may follow the line).
  bool missing = false;
};

/// Parses and checks a settings text for presence and shape only: JSON, no byte-order mark, an
/// object on top, and the twenty required keys in order (the first missing one, or a parent
/// that is no object, is reported). What the values mean is for run_settings_from, the one
/// reading of the document, to judge.
ConfigCheck check_config_text(const std::string& text);

/// Reads the run's config/config.json and checks it as check_config_text does. Writes nothing
/// and never ends the program: the caller shows the error line and ends with status 1.
ConfigCheck load_config(const RunFiles& files);

/// The value at `path` inside `document`, or nullptr when a key is missing or a value on the
/// way is not an object.
const Json* find_in(const Json& document, std::initializer_list<std::string_view> path);
/// The value at `path` inside `document`, or a failure naming the missing key.
const Json& require_in(const Json& document, std::initializer_list<std::string_view> path);

/// A settings value read as a whole number: numbers truncated toward zero, texts that hold
/// a whole number; anything else fails with a message naming `name`.
std::int64_t whole_number(const Json& value, std::string_view name);

/// A chain id setting's value: a JSON integer above 0, else nothing.
std::optional<std::uint64_t> positive_chain_id(const Json& value);

/// A fee bound setting's value: a finite JSON number above 0, else nothing.
std::optional<double> positive_decimal(const Json& value);

/// A settings value read as a double: numbers as they are, texts by the prompt number rule.
double decimal_number(const Json& value, std::string_view name);

/// `document`'s api_base as text for building addresses; fails when it is not a text.
std::string api_base_text(const Json& document);

}  // namespace tarnwick

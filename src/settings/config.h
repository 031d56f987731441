// The settings document: loading and checking it, and the lookups every run uses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/bounded_json.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The whole settings document as read; read-only after start-up. Runs take what they need
/// from it once, when they start; only the key sources and the banner look here later.
extern Json CONFIG;

/// What checking a settings text found: the document, or the one error line to show.
struct ConfigCheck {
  std::optional<Json> document;
  std::string error;
};

/// Parses and checks a settings text: JSON, no byte-order mark, an object on top, and the
/// twenty required keys in order (the first missing one is reported).
ConfigCheck check_config_text(const std::string& text);

/// Reads the run's config/config.json; on any failure writes its error line and exits with status 1.
/// When the file is missing and `missing_hint` is not empty, an info line with it follows the
/// error line.
Json load_config(const RunFiles& files, std::string_view missing_hint = {});

/// Sets CONFIG from a checked document.
void install_config(Json document);

/// The value at `path` inside CONFIG, or nullptr when a key is missing or a value on the
/// way is not an object.
const Json* find_setting(std::initializer_list<std::string_view> path);

/// The value at `path`, or a failure naming the missing key.
const Json& require_setting(std::initializer_list<std::string_view> path);

/// find_setting and require_setting inside `document` rather than CONFIG.
const Json* find_in(const Json& document, std::initializer_list<std::string_view> path);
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

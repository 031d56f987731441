// The program's JSON value type by name only, for headers that pass values around without
// looking inside them.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tarnwick {

/// Keeps member order and number form, which the wallet file and the shown form need.
using Json = nlohmann::ordered_json;

}  // namespace tarnwick

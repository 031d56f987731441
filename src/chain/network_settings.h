// The texts the chain actions take from the networks section of the settings.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// The text at networks.<network>.<key>, read now; fails when it is missing or no text.
std::string network_setting(std::string_view network, std::string_view key);

}  // namespace tarnwick

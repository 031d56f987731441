#include "chain/network_settings.h"

#include <fmt/format.h>

#include <stdexcept>

#include "settings/config.h"

namespace tarnwick {

std::string network_setting(std::string_view network, std::string_view key) {
  const Json& value = require_setting({"networks", network, key});
  if (!value.is_string())
    throw std::runtime_error(fmt::format("配置项 networks.{}.{} 不是文本: {}", network, key, value.dump()));
  return value.get<std::string>();
}

}  // namespace tarnwick

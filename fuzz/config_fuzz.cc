// The settings document and its required-key check, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tarnwick::ConfigCheck check = tarnwick::check_config_text(text);
  // Exactly one of the two outcomes, never both and never neither.
  if (check.document.has_value() == !check.error.empty()) __builtin_trap();
  if (check.document) tarnwick::install_config(*check.document);
  return 0;
}

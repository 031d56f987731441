// The settings document: its shape check and its one reading, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runs/run_settings.h"
#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tarnwick::ConfigCheck check = tarnwick::check_config_text(text);
  // Exactly one of the two outcomes, never both and never neither.
  if (check.document.has_value() == !check.error.empty()) __builtin_trap();
  // The reading never fails, whatever the values; a refusal is one line.
  if (check.document) {
    const tarnwick::RunSettings settings = tarnwick::run_settings_from(*check.document);
    if (settings.findings.refusal && settings.findings.refusal->empty()) __builtin_trap();
  }
  return 0;
}

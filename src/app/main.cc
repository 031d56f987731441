// Program entry: settings first (a failure ends with status 1), then banner and menu inside
// the two top-level handlers.
#include <fmt/format.h>

#include <exception>

#include "app/menu.h"
#include "console/logger.h"
#include "platform/interrupt.h"
#include "settings/config.h"

int main() {
  using namespace tarnwick;
  platform::install_interrupt_handler();
  install_config(load_config());
  try {
    show_banner();
    main_menu();
  } catch (const platform::Interrupted&) {
    platform::clear_interrupt();
    logger.warn("已取消");
  } catch (const std::exception& e) {
    logger.error(fmt::format("致命错误: {}", e.what()));
  }
  return 0;
}

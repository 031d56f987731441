// Menu entry 3: reads the amount and the count, each converted as soon as it is read, then
// starts the cycle.
#include <cstdint>

#include "app/menu.h"
#include "app/prompts.h"
#include "runs/run_all.h"

namespace tarnwick {

void run_all_entry() {
  // Converted at once, so an amount that cannot be read fails before the count is asked for.
  const double amount = to_amount(prompt_line("请输入桥接 ETH 数量: "), 0);
  const std::int64_t count = to_count(prompt_line("请输入每个钱包交易次数: "), 1);
  run_all_cycle(amount, count);
}

}  // namespace tarnwick

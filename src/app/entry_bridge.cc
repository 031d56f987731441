// Menu entry 1: the bridge for every wallet, a chosen number of times.
#include "app/menu.h"
#include "app/prompts.h"
#include "runs/runner.h"

namespace tarnwick {

void run_bridge_entry() {
  // Both answers are read before either is converted, the amount first, so a bad amount
  // fails before the count is looked at.
  const std::string amount_text = prompt_line("请输入桥接 ETH 数量: ");
  const std::string count_text = prompt_line("请输入每个钱包交易次数: ");
  const double amount = to_amount(amount_text, 0);
  const std::int64_t count = to_count(count_text, 1);
  execute_transactions("bridge", amount, count);
}

}  // namespace tarnwick

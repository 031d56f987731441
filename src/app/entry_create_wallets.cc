// Menu entry 4: asks how many wallets to make and starts the creation run.
#include "app/menu.h"
#include "app/prompts.h"
#include "runs/create_wallets.h"

namespace tarnwick {

void run_create_wallets_entry() {
  // Read and converted before anything is made, so a bad count ends the program untouched.
  const std::int64_t count = to_count(prompt_line("请输入新建钱包数量: "), 1);
  create_wallets(count);
}

}  // namespace tarnwick

// The menu entries: each reads its prompts and starts its run.
#include <stdexcept>

#include "app/menu.h"
#include "app/prompts.h"

namespace tarnwick {

void run_bridge_entry() { throw std::runtime_error("跨链桥功能尚未实现"); }

void run_checkin_entry() { throw std::runtime_error("每日打卡功能尚未实现"); }

void run_all_entry() { throw std::runtime_error("运行全部功能尚未实现"); }

void run_create_wallets_entry() { throw std::runtime_error("创建钱包功能尚未实现"); }

}  // namespace tarnwick

#include "app/menu.h"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "app/installed_docs.h"
#include "app/prompts.h"
#include "console/logger.h"
#include "platform/interrupt.h"
#include "runs/checkin_pass.h"
#include "runs/create_wallets.h"
#include "runs/run_all.h"
#include "runs/runner.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// The program's own documents, which come with it; no outside site is named by default, since
// operators holding keys would be sent there. runtime.download_url names a page they trust.
// Installed, the guide is named by its full path; from a build folder, the repository's one.
constexpr std::string_view kDownloadUrl = "README.md";

std::string frame_line(std::string_view text) {
  // Text starts 11 columns after the first asterisk; the closing one stands at column 52.
  std::string line = "    *" + std::string(11, ' ') + std::string(text);
  std::size_t used = 11 + text.size();
  if (used < 51) line += std::string(51 - used, ' ');
  return line + "*\n";
}

// Entry 1: the bridge for every wallet, a chosen number of times.
void run_bridge_entry(const Program& program) {
  // Both answers are read before either is converted, the amount first, so a bad amount
  // fails before the count is looked at.
  const std::string amount_text = prompt_line("请输入桥接 ETH 数量: ");
  const std::string count_text = prompt_line("请输入每个钱包交易次数: ");
  const double amount = to_amount(amount_text, 0);
  const std::int64_t count = to_count(count_text, 1);
  RunContext run = program.task();
  execute_transactions(run, "bridge", amount, count);
}

// A loop that `kill`, a closed terminal or a closed screen stopped has said its stop line;
// the program ends then rather than wait at the menu's question for an operator who left.
void end_if_told_to_stop() {
  if (const int signal = platform::last_stop_signal(); signal != SIGINT) throw platform::Interrupted{signal};
}

// Entry 2: no prompt; the check-in loop every 24 hours until Ctrl+C.
void run_checkin_entry(const Program& program) {
  RunContext run = program.task();
  loop_daily_checkins(run, 24.0, LoopOwner::kMenu);
}

// Entry 3: the amount and the count, each converted as soon as it is read, then the cycle.
void run_all_entry(const Program& program) {
  // Converted at once, so an amount that cannot be read fails before the count is asked for.
  const double amount = to_amount(prompt_line("请输入桥接 ETH 数量: "), 0);
  const std::int64_t count = to_count(prompt_line("请输入每个钱包交易次数: "), 1);
  RunContext run = program.task();
  run_all_cycle(run, amount, count, LoopOwner::kMenu);
}

// Entry 4: how many wallets to make, then the creation run.
void run_create_wallets_entry(const Program& program) {
  // Read and converted before anything is made, so a bad count ends the program untouched.
  const std::int64_t count = to_count(prompt_line("请输入新建钱包数量: "), 1);
  if (count > kMaxNewWallets)
    throw std::invalid_argument(fmt::format("新建钱包数量一次最多为 {}，而不是 {}", kMaxNewWallets, count));
  RunContext run = program.task();
  create_wallets(run, count);
}

}  // namespace

std::string banner_text(const RunSettings& settings) {
  const std::string stars = "    " + std::string(53, '*') + "\n";
  const std::string rule = std::string(kRuleLine) + "\n";
  std::string text = "\x1b[36m\n";
  text += stars;
  text += frame_line("Tarnwick Version 2.0");
  text += frame_line("Sova testnet: bridge, check-in, wallets");
  text += frame_line("Ctrl+C stops a loop and returns to menu");
  text += stars;
  text += "    \x1b[0m\n";
  text += rule;
  text += "\x1b[33m脚本下载: \n";
  const std::string page = installed_doc(kDownloadUrl).value_or(std::string(kDownloadUrl));
  text.append(" ").append(settings.download_url.value_or(page)).append(" \n");
  text += "\x1b[0m\n";
  text += rule;
  return text;
}

void show_banner(const RunSettings& settings) { write_plain(banner_text(settings)); }

void main_menu(const Program& program) {
  for (;;) {
    write_plain(fmt::format("{}请选择功能:{}\n", Colors::CYAN, Colors::RESET));
    write_plain(
        "1. 跨链桥 (Sepolia → Sova)\n"
        "2. 每日打卡（挂机：每24小时一次）\n"
        "3. 运行全部（桥接→打卡）\n"
        "4. 创建新钱包并每日打卡\n"
        "5. 退出\n");
    const std::string choice = prompt_line("请输入选项 (1-5): ");
    if (choice == "1") {
      run_bridge_entry(program);
    } else if (choice == "2") {
      run_checkin_entry(program);
      end_if_told_to_stop();
    } else if (choice == "3") {
      run_all_entry(program);
      end_if_told_to_stop();
    } else if (choice == "4") {
      run_create_wallets_entry(program);
    } else if (choice == "5") {
      logger.info("再见！👋");
      return;
    } else {
      logger.error("无效选项，请重试。");
    }
    write_plain("\n\n");
    if (text::ascii_lower(prompt_line("返回主菜单？(y/n): ")) != "y") {
      logger.info("再见！👋");
      return;
    }
  }
}

}  // namespace tarnwick

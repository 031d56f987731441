/*
 * Assembles the text a run of the program is expected to print, and a settings document for it to
 * start from. Larger pieces are built from smaller ones: the opening of a bridge run begins with
 * the banner and the menu, and the endings use the header's coloured line helpers. Blank lines,
 * spaces and colour codes all count when whole transcripts are compared. plain works the other way
 * and strips the colours from a text.
 */
#include "support/expected_text.h"

namespace tarnwick::testing {

// "\x1b[33mhi\x1b[0m\n" becomes "hi\n".
std::string plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    // The program's colours are SGR sequences: ESC '[' digits 'm'.
    const std::size_t end = text.find('m', i);
    // A sequence that never closes swallows the rest; the text before it is returned.
    if (end == std::string::npos) return out;
    // Leaves i on the 'm'; the loop's own step moves past it.
    i = end;
  }
  return out;
}

std::string banner() {
  // Spelled out here rather than taken from the program, so a change to it shows up.
  return "\x1b[36m\n"
         "    *****************************************************\n"
         "    *           Tarnwick Version 2.0                    *\n"
         "    *           Sova testnet: bridge, check-in, wallets *\n"
         "    *           Ctrl+C stops a loop and returns to menu *\n"
         "    *****************************************************\n"
         "    \x1b[0m\n"
         "==================================================\n"
         "\x1b[33m脚本下载: \n"
         " README.md \n"
         "\x1b[0m\n"
         "==================================================\n";
}

// The last line is the prompt and has no newline, so in bridge_run_start the amount prompt follows
// it on the same line.
std::string menu() {
  return "\x1b[36m请选择功能:\x1b[0m\n"
         "1. 跨链桥 (Sepolia → Sova)\n"
         "2. 每日打卡（挂机：每24小时一次）\n"
         "3. 运行全部（桥接→打卡）\n"
         "4. 创建新钱包并每日打卡\n"
         "5. 退出\n"
         "请输入选项 (1-5): ";
}

std::string wallet_header(int i, int n) {
  return info(kRule) + info("处理钱包 " + std::to_string(i) + "/" + std::to_string(n)) + info(kRule);
}

std::string bridge_run_start(int wallets, int count) {
  // The newline inside the last message comes before the colour reset, so the output holds a line
  // break, the reset code and a second line break.
  return banner() + menu() + kAmountPrompt + kCountPrompt +
         info("找到 " + std::to_string(wallets) + " 个钱包") +
         info("开始执行 bridge，每个钱包 " + std::to_string(count) + " 笔\n");
}

std::string bridge_run_end(int failed, int unconfirmed) {
  // A count of zero gives no line at all, not a line saying 0. Failures come before unconfirmed
  // transactions.
  const std::string count = failed > 0 ? error("失败: " + std::to_string(failed) + " 笔交易") : "";
  const std::string open = unconfirmed > 0 ? warn("未确认: " + std::to_string(unconfirmed) + " 笔交易") : "";
  return success("全部交易已完成！") + count + open + "\n\n" + kAgainPrompt + info("再见！👋");
}

std::string run_all_stopped_end() {
  return "\n" + warn("已停止自动循环，返回主菜单。") + "\n\n" + kAgainPrompt + info("再见！👋");
}

nlohmann::ordered_json base_config(const std::string& api_base, const std::string& sepolia_rpc,
                                   const std::string& sova_rpc) {
  using nlohmann::ordered_json;
  // ordered_json keeps the keys in the order written here. A braced list becomes an object only
  // when each element is a pair that starts with a string; otherwise it turns into an array.
  return ordered_json{
      {"api_base", api_base},
      {"networks",
       {{"sepolia", {{"rpc", sepolia_rpc}, {"bridge", "0x0000000000000000000000000000000000000001"}}},
        {"sova",
         {{"rpc", sova_rpc},
          {"wbtc", "0x0000000000000000000000000000000000000002"},
          {"deposit", "0x0000000000000000000000000000000000000003"}}}}},
      {"runtime",
       {{"request_timeout_s", 10},
        {"delay_between_txs_ms", {{"min", 0}, {"max", 0}}},
        {"delay_between_wallets_ms", {{"min", 0}, {"max", 0}}},
        {"delay_info_ms", 0},
        {"delay_checkin_ms", 0},
        {"auto_run_interval_hours", 24},
        {"min_deposit_wbtc", 0.0001}}},
      {"files", {{"accounts", "accounts.txt"}, {"proxy", "proxy.txt"}}},
  };
}

}  // namespace tarnwick::testing

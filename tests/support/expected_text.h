// Expected output built the way the program writes it, so tests compare whole transcripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::testing {

inline std::string info(const std::string& m) { return "\x1b[37m[✓] " + m + "\x1b[0m\n"; }
inline std::string warn(const std::string& m) { return "\x1b[33m[⚠] " + m + "\x1b[0m\n"; }
inline std::string error(const std::string& m) { return "\x1b[31m[✗] " + m + "\x1b[0m\n"; }
inline std::string success(const std::string& m) { return "\x1b[32m[✅] " + m + "\x1b[0m\n"; }
inline std::string loading(const std::string& m) { return "\x1b[36m[⟳] " + m + "\x1b[0m\n"; }

/// `text` without its colour sequences: lines as a command writes them where standard output
/// is no terminal (a file, a pipe, cron mail).
std::string plain(const std::string& text);

/// The banner and the menu up to the choice prompt, as shown at start and after "y".
std::string banner();
std::string menu();
inline const char* kChoicePrompt = "请输入选项 (1-5): ";
inline const char* kAgainPrompt = "返回主菜单？(y/n): ";
/// The two questions of menu entries 1 and 3, in the order they come.
inline const char* kAmountPrompt = "请输入桥接 ETH 数量: ";
inline const char* kCountPrompt = "请输入每个钱包交易次数: ";

/// The line of "=" above and below a wallet's header in a run over all wallets.
inline const std::string kRule(50, '=');
/// The three lines that open wallet `i` of `n` in the runner's output.
std::string wallet_header(int i, int n);
/// Menu entry 1 up to its first wallet: banner, menu, both prompts and the runner's opening.
std::string bridge_run_start(int wallets, int count);
/// The end of a menu-1 run that went through, with `failed` transactions counted, and the
/// question answered "n".
std::string bridge_run_end(int failed = 0, int unconfirmed = 0);
/// The end of a menu-3 loop stopped with Ctrl+C, with the question answered "n".
std::string run_all_stopped_end();

/// A settings document with every required key, delays of 0 and the given endpoints.
nlohmann::ordered_json base_config(const std::string& api_base = "http://127.0.0.1:9",
                                   const std::string& sepolia_rpc = "http://127.0.0.1:9",
                                   const std::string& sova_rpc = "http://127.0.0.1:9");

}  // namespace tarnwick::testing

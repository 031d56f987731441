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

/// The banner and the menu up to the choice prompt, as shown at start and after "y".
std::string banner();
std::string menu();
inline const char* kChoicePrompt = "请输入选项 (1-5): ";
inline const char* kAgainPrompt = "返回主菜单？(y/n): ";

/// A settings document with every required key, delays of 0 and the given endpoints.
nlohmann::ordered_json base_config(const std::string& api_base = "http://127.0.0.1:9",
                                   const std::string& sepolia_rpc = "http://127.0.0.1:9",
                                   const std::string& sova_rpc = "http://127.0.0.1:9");

}  // namespace tarnwick::testing

/*
 * Turns an optional proxy line into text fit for display.
 */
#include "net/proxy_display.h"

#include <fmt/format.h>

#include "net/proxy_line.h"
#include "net/request_options.h"
#include "net/shown_url.h"

namespace tarnwick {

std::string proxy_display_text(const std::optional<std::string>& proxy, std::size_t number) {
  if (!proxy || proxy->empty()) return "未使用代理";
  // Tested before parsing, so a line that looks like a key is never echoed.
  if (looks_like_private_key(*proxy)) return "（代理行形似私钥，未显示）";
  const std::optional<std::string> url = proxy_url(*proxy);
  if (!url) return fmt::format("代理第 {} 行无法识别", number);
  return shown_url(*url);
}

}  // namespace tarnwick

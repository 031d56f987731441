// A proxy line as the program's lines show it: never with its user name and password.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarnwick {

/// The proxy line numbered `number` as the pass shows it: the URL proxy_url makes of it as
/// shown_url shows it (scheme, host and port), or "未使用代理" when there is none. A line that
/// is no proxy is shown by its number alone, and one that looks like a private key as such.
std::string proxy_display_text(const std::optional<std::string>& proxy, std::size_t number = 1);

}  // namespace tarnwick

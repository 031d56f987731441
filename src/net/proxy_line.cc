/*
 * Turns one line of text into a proxy URL, or into nothing, and keeps no state. proxy_url tries
 * the readers in a fixed order; one that returns nothing passes the line on, except that a line
 * holding "://" is settled by from_url alone. The two readers of vendor lines only cut the text
 * apart, and with_credentials then checks the address and builds the URL.
 */
#include "net/proxy_line.h"

#include <array>
#include <charconv>

#include "platform/http.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool valid_host(std::string_view host) {
  // Checks only the characters between the brackets, so "[::1]" passes and "[fe80::1%eth0]" does
  // not. "[]" is too short for this branch and fails below on its '['.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
           std::string_view::npos;
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  for (const char c : host)
    if (!name_character(c)) return false;
  return true;
}

bool valid_port(std::string_view port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit, so the end check refuses "80a"; it also makes
  // host_and_port refuse "h:80:u:p", which leaves that line to the later readers. The first-digit
  // check refuses both "0" and "080".
  return !port.empty() && port.front() != '0' && error == std::errc() && end == port.data() + port.size() &&
         value <= 65535;
}

// "host:port" split at the colon after the host (an IPv6 host is in brackets); nothing
// unless both parts are valid.
std::optional<std::string> host_and_port(std::string_view text) {
  // In "[::1]:8080" the find gives 4, so colon is 5, just past the bracket. Without "]:" npos + 1
  // wraps to 0, which the next line refuses along with an empty host.
  const std::size_t colon = text.starts_with('[') ? text.find("]:") + 1 : text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (!valid_host(host) || !valid_port(port)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> with_credentials(std::string_view address, std::string_view user,
                                            std::string_view password) {
  const std::optional<std::string> host = host_and_port(address);
  if (!host || user.empty() || password.empty()) return std::nullopt;
  return "http://" + platform::percent_encoded(user) + ":" + platform::percent_encoded(password) + "@" +
         *host;
}

std::optional<std::string> from_url(std::string_view line) {
  const std::optional<platform::UrlOutline> outline = platform::outline_url(line);
  if (!outline) return std::nullopt;
  for (std::string_view scheme : kProxySchemes)
    if (outline->scheme == scheme) return std::string(line);
  return std::nullopt;
}

// user:password@host:port. Vendors write the user and password as they are, so the last '@'
// ends the password.
std::optional<std::string> user_at_host(std::string_view line) {
  const std::size_t at = line.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view credentials = line.substr(0, at);
  const std::size_t colon = credentials.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return with_credentials(line.substr(at + 1), credentials.substr(0, colon), credentials.substr(colon + 1));
}

// host:port:user:password, the password being all that follows the third colon.
std::optional<std::string> host_then_user(std::string_view line) {
  const std::size_t host_end = line.starts_with('[') ? line.find(']') + 1 : line.find(':');
  // A missing ']' has wrapped to 0 and a missing ':' is npos, so both are refused before
  // line[host_end] is read.
  if (host_end == 0 || host_end >= line.size() || line[host_end] != ':') return std::nullopt;
  const std::size_t port_end = line.find(':', host_end + 1);
  if (port_end == std::string_view::npos) return std::nullopt;
  const std::size_t user_end = line.find(':', port_end + 1);
  if (user_end == std::string_view::npos) return std::nullopt;
  return with_credentials(line.substr(0, port_end), line.substr(port_end + 1, user_end - port_end - 1),
                          line.substr(user_end + 1));
}

}  // namespace

std::optional<std::string> proxy_url(std::string_view line) {
  if (line.find("://") != std::string_view::npos) return from_url(line);
  if (std::optional<std::string> plain = host_and_port(line)) return "http://" + *plain;
  // Comes before host_then_user: "h:80:u:p@s" yields nothing here, as "s" has no port, and is then
  // cut from the left with "p@s" as its password.
  if (std::optional<std::string> url = user_at_host(line)) return url;
  return host_then_user(line);
}

}  // namespace tarnwick

// A line of the proxy file as the proxy it names: a URL, or one of the forms proxy vendors
// hand out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

/// The proxy URL libcurl is given for `line` (trimmed): a URL of a proxy scheme libcurl takes
/// (http, https, socks4, socks4a, socks5, socks5h) as written; "host:port" as an HTTP proxy;
/// and the vendors' "host:port:user:password" and "user:password@host:port" as an HTTP proxy
/// with that user and password, percent-encoded here so that they may hold any character
/// (the password may hold ':' and '@'). A host is a name, an IPv4 address or an IPv6 address
/// in brackets; a port is 1 to 65535. Nothing for any other line: such a line is never used.
std::optional<std::string> proxy_url(std::string_view line);

}  // namespace tarnwick

// The host part of a URL, as libcurl reads it.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::platform {

/// The host of `url` as libcurl parses it for a call (a missing scheme read as http; user,
/// password, port, path and query left out; an IPv6 literal in its brackets), or nothing when
/// libcurl cannot read one.
std::optional<std::string> url_host(const std::string& url);

}  // namespace tarnwick::platform

// The short messages of HTTP transport failures; they never show a user name or password.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform::detail {

/// The "user:password" part that redact_userinfo() removes (without the '@'); empty if none.
std::string userinfo_of(std::string_view url);

/// "host:port" of `url` as libcurl parses it (a missing scheme read as http, a missing port
/// as the scheme's default), or empty when libcurl cannot parse it.
std::string endpoint_of(const std::string& url);

/// The message for a failed transfer on `easy`: libcurl's text for `code`, then where it went
/// ("host:port", the proxy's "host:port", a refused CONNECT). Free of the URLs' user info.
std::string describe_failure(CURL* easy, CURLcode code, const char* error_buffer,
                             const std::string& url, const std::optional<std::string>& proxy);

}  // namespace tarnwick::platform::detail

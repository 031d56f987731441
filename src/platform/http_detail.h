// Inner parts of the HTTP client: the header list it hands to libcurl, and the short messages
// of transport failures, which never show a user name or password.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/curl_api.h"
#include "platform/http.h"

namespace tarnwick::platform::detail {

struct SlistDeleter {
  // A list exists only once libcurl is loaded, so the table is at hand.
  void operator()(curl_slist* list) const { curl_api().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

/// Throws HttpError (kBadHeader) for a header that could split the request: a CR, LF or NUL
/// anywhere, an empty name or one holding ':'.
void check_header(const std::string& name, const std::string& value);

/// True when `headers` holds `name`, in any case.
bool has_header(const Headers& headers, std::string_view name);

/// The caller's headers in order, for CURLOPT_HTTPHEADER; curl then drops its own header of a
/// name the caller gives. A POST also gets "Expect:" (never wait for 100 Continue) and, when
/// the caller declares no type, "Content-Type:" (not a form). Throws HttpError on a CR, LF or
/// NUL in a header, or a bad name.
HeaderList build_header_list(const Headers& headers, bool post);

/// The "user:password" part that redact_userinfo() removes (without the '@'); empty if none.
std::string userinfo_of(std::string_view url);

/// "host:port" of `url` as libcurl parses it (a missing scheme read as http, a missing port
/// as the scheme's default), or empty when libcurl cannot parse it.
std::string endpoint_of(const std::string& url);

/// The message for a failed transfer on `easy`: libcurl's text for `code`, then where it went
/// ("host:port", the proxy's "host:port", a refused CONNECT). Free of the URLs' user info.
std::string describe_failure(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                             const std::optional<std::string>& proxy);

}  // namespace tarnwick::platform::detail

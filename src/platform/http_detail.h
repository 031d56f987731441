// Inner parts of the HTTP client: owners of libcurl's handles, the session a client keeps between
// calls, and the short messages of transport failures, which never show a user name or password.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace tarnwick::platform::detail {

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ShareDeleter {
  void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
/// Move-only owners of libcurl's handles.
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

/// Where a transfer puts the body it receives; a body past `cap` stops the transfer.
struct BodySink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

/// Where libcurl reads a body that is sent at most once: through a read callback, whose seek
/// callback cannot rewind, so libcurl cannot send it a second time.
struct BodySource {
  const std::string* body = nullptr;
  std::size_t offset = 0;
};

/// One easy handle in a multi handle of its own, with the options it was last given, so that a
/// call sets only what differs from the call before. libcurl holds pointers into it (the sink,
/// the error buffer, the header list), so it never moves: it lives behind a unique_ptr, which a
/// client hands back to its ConnectionCache for the next client. The connections live in the
/// cache's share handle, or without a cache in the multi handle.
struct CurlSession {
  MultiHandle multi;
  EasyHandle easy;
  // What the handle was last set to; the first call sets them all.
  std::optional<std::string> url;
  std::optional<std::string> proxy;
  long timeout_ms = -1;
  std::size_t max_body = 0;
  bool post = false;
  bool fresh_connection = false;
  std::optional<Headers> headers;
  HeaderList header_list;
  // The current call's state, read and written by libcurl's callbacks.
  BodySink sink;
  BodySource source;
  char error[CURL_ERROR_SIZE] = {};
  bool at_most_once = false;
  // How often the request was about to go out (once per connection it went out on), whether
  // a second time was refused, and CURLINFO_REQUEST_SIZE the first time, when a proxy's
  // CONNECT is counted there already and the request itself not yet.
  int attempts = 0;
  bool resend_refused = false;
  long request_size_before = 0;

  CurlSession() = default;
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;
};

/// What libcurl's state says of a transfer that failed.
struct TransferState {
  /// Bytes of the request went out on the connection to the peer (or to a proxy that
  /// forwards it), in this attempt or an earlier one.
  bool request_written = false;
  /// It went out on a kept connection that closed before any byte of an answer.
  bool stale_connection = false;
  /// libcurl's own resend was refused (at_most_once): the first copy went out.
  bool resend_refused = false;
  /// The proxy's answer to CONNECT (0 when none was asked or it did not answer).
  long connect_code = 0;
};

/// The kind of a failed transfer: from its result `code` (not CURLE_OK) and `state`.
HttpFault transfer_fault(CURLcode code, const TransferState& state);

/// A new session whose handle holds the options every call shares; `share`, when not null,
/// holds its connections. Throws HttpError when libcurl cannot make or set up a handle.
std::unique_ptr<CurlSession> make_session(CURLSH* share);

/// The share handle of `cache`, made on the first call. Throws HttpError when libcurl cannot
/// make or set it up.
CURLSH* share_of(ConnectionCache& cache);

/// The HttpError (kNoHandles) of a libcurl that could not make a handle.
HttpError no_handles();

/// The HttpError (kInitFailed) of a libcurl that could not set itself up: `reason` its text.
HttpError init_failed(const std::string& reason);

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

/// The "user:password" part of `url` (without the '@'), up to its last '@' whatever comes
/// between, so that a password holding '/', '?' or '#' unencoded is still found; empty if none.
std::string userinfo_of(std::string_view url);

/// "host:port" of `url` as libcurl parses it (a missing scheme read as http, a missing port
/// as the scheme's default), or empty when libcurl cannot parse it.
std::string endpoint_of(const std::string& url);

/// What kind of TLS failure a transfer that ended with `code` met, given OpenSSL's verdict on
/// the certificate (`verify_result`, CURLINFO_SSL_VERIFYRESULT or its proxy's counterpart).
TlsProblem tls_problem(CURLcode code, long verify_result);

/// libcurl's text for a transfer that ended with `code`: its own detail for a certificate or a
/// handshake, else the fixed text of the code. Free of the URLs' user info.
std::string library_text(CURLcode code, const char* error_buffer, const std::string& url,
                         const std::optional<std::string>& proxy);

/// The message for a failed transfer on `easy`: libcurl's text for `code`, then where it went
/// ("host:port", the proxy's "host:port", a refused CONNECT). Free of the URLs' user info.
std::string describe_failure(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                             const std::optional<std::string>& proxy);

/// The HttpError of a transfer to `url` that ended with `code` (not CURLE_OK): its kind from
/// transfer_fault, its facts, describe_failure's message.
HttpError transfer_error(CURL* easy, CURLcode code, const TransferState& state, const char* error_buffer,
                         const std::string& url, const std::optional<std::string>& proxy);

/// HttpResponse::proxy_refused for the answer `status` to `url` through `proxy` on `easy`.
bool proxy_refused(CURL* easy, const std::string& url, const std::string& proxy, long status);

}  // namespace tarnwick::platform::detail

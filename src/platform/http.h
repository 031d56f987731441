// A blocking HTTP client on libcurl's multi interface, so that Ctrl+C breaks any request at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::platform {

class ConnectionCache;
namespace detail {
struct CurlSession;
}

/// Request headers as ordered (name, value) pairs; sent in this order with this spelling.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// The options of one call.
struct HttpOptions {
  /// Whole-call time limit in seconds; 0 or less refuses to send (it never means "no limit").
  long timeout_s = 30;
  /// Proxy URL for plain and TLS calls (any scheme libcurl takes, user:password allowed);
  /// absent means a direct connection, environment proxies are never used.
  std::optional<std::string> proxy;
  /// Largest response body accepted, in bytes.
  std::size_t max_body = 16 * 1024 * 1024;
  /// libcurl sends a request again on a new connection when a kept connection dies before the
  /// first byte of an answer, though the peer may have taken it. False for a request the peer
  /// must not see twice (a claim): the call then fails with kUnanswered instead.
  bool resend_unanswered = true;
  /// True: the request goes out on a new connection, never on a kept one that the peer may be
  /// closing just then (so libcurl has nothing to send again).
  bool fresh_connection = false;
};

/// What came back: the status code (never judged here) and the whole body.
struct HttpResponse {
  long status = 0;
  std::string body;
  /// The answer's Retry-After in seconds (a date turned into seconds from now), when it has one.
  std::optional<long> retry_after_s;
};

/// What went wrong, so that a caller can say it in its own words.
enum class HttpFault {
  kTransport,    // no connection, time limit, TLS, proxy: libcurl's text and where it went
  kInitFailed,   // detail: libcurl's text
  kNoHandles,    // libcurl could not make its handles
  kMovedFrom,    // the client was used after it was moved from
  kNoTimeLimit,  // detail: the time limit asked for (0 or less), so nothing was sent
  kTooLarge,     // detail: the body cap in bytes
  kBadHeader,    // detail: the header name up to any line break
  kUnanswered,   // detail: "host:port"; sent on a kept connection that closed unanswered
};

/// A failure of a call or of the client itself. what() is a short English text (for a
/// transport failure, libcurl's own) that never holds a user name or password from the proxy
/// or the target URL; fault() and detail() carry the same facts as values.
class HttpError : public std::runtime_error {
 public:
  /// A transport failure with this message.
  explicit HttpError(const std::string& message) : HttpError(HttpFault::kTransport, message) {}
  /// A fault with its detail; the message is the English text for the two.
  HttpError(HttpFault fault, std::string detail);
  HttpFault fault() const { return fault_; }
  const std::string& detail() const { return detail_; }

 private:
  HttpFault fault_;
  std::string detail_;
};

/// One kept-alive connection's worth of client: successive calls reuse the connection when the
/// peer allows. Made with a ConnectionCache, it takes its connections from the cache and leaves
/// them there, so they outlive the client. Move-only. Certificates and host names are always
/// checked (against the bundle CURL_CA_BUNDLE or else SSL_CERT_FILE names, when set); redirects
/// are never followed; HTTP/1.1 only, so header names keep their spelling on the wire. A call
/// sets on the handle only the options that differ from the call before.
class HttpClient {
 public:
  /// Throws HttpError when libcurl cannot make its handles. `connections`, when given, must
  /// outlive the client.
  explicit HttpClient(ConnectionCache* connections = nullptr);
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// GET `url` with exactly `headers` (plus Host; curl's own Accept only when none is given).
  /// Throws HttpError on a transport failure, Interrupted on Ctrl+C.
  HttpResponse get(const std::string& url, const Headers& headers, const HttpOptions& options);

  /// POST `url`. Without `body`: Content-Length 0 and the caller's headers (a declared
  /// content-type included). With `body`: sent as is. Never an Expect header.
  /// Throws HttpError on a transport failure, Interrupted on Ctrl+C.
  HttpResponse post(const std::string& url, const Headers& headers, const HttpOptions& options,
                    std::optional<std::string> body = std::nullopt);

 private:
  HttpResponse perform(const std::string& url, const Headers& headers, const HttpOptions& options, bool post,
                       const std::string* body);
  std::unique_ptr<detail::CurlSession> session_;
  ConnectionCache* connections_ = nullptr;
};

/// `url` with any "user:password@" removed, for display ("http://u:p@h:1" -> "http://h:1").
std::string redact_userinfo(std::string_view url);

/// A CA bundle the environment names, and the variable that named it.
struct CaBundle {
  std::string variable;
  std::string path;
};

/// The CA bundle named by CURL_CA_BUNDLE, else by SSL_CERT_FILE (an empty value counts as
/// unset), or nothing: libcurl's built-in bundle.
std::optional<CaBundle> ca_bundle_from_environment();

}  // namespace tarnwick::platform

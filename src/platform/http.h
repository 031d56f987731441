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
  /// The request reaches the peer at most once. libcurl sends a request again on a new
  /// connection when a kept one dies before the first byte of an answer, though the peer may
  /// have taken it; for a request whose second copy would act twice (a claim, a signed
  /// transaction) that resend is refused (a body goes through a read callback that cannot
  /// rewind, a request without one is stopped before it goes out again), and the call fails
  /// with kLostAfterSending, may_have_reached_peer() true, instead.
  bool at_most_once = false;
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
  /// True when the answer is an HTTP proxy's own refusal of the user name and password, not
  /// the target's: a plain-HTTP call the proxy forwards answered 407, or 401 with a
  /// Proxy-Authenticate header or from tinyproxy itself (which answers a wrong password so:
  /// its own Server header and no Via header, which it adds to every answer it forwards).
  bool proxy_refused = false;
};

/// What went wrong. One enum, since every failure is exactly one of these and a caller's
/// switch then covers them all; the groups only tell where the kind is learnt.
enum class HttpFault {
  // The fate of a transfer, read from libcurl's result and the transfer's own state (whether
  // the request was written on the connection to the peer, what a proxy answered).
  kCouldNotResolve,        // a host or proxy name did not resolve: nothing sent
  kCouldNotConnect,        // refused or unreachable (the proxy's too): nothing sent
  kTimedOutBeforeSending,  // the time limit ran out before the request was written
  kLostBeforeSending,      // the connection broke before any byte of the request was written
  kLostAfterSending,       // closed or reset after the request was written, before a whole
                           // answer: nothing, part of one, or a resend refused (at_most_once)
  kTimedOutAfterSending,   // the time limit ran out after the request was written
  kTls,                    // the TLS handshake or the peer's certificate
  kProxyRefused,           // the proxy refused the tunnel or the login: status(), proxy_auth()
  kTooLarge,               // the answer's body passed the cap; detail: the cap in bytes
  kOther,                  // any other failure of libcurl (a URL it cannot use, a bad answer)
  // An answer whose status the caller counts as a failure (a JSON-RPC reply outside 2xx):
  // raised above, never by the client, which returns every status it gets.
  kHttpStatus,  // status()
  // Faults of the call or the client, found before anything went out.
  kInitFailed,   // detail: libcurl's text
  kNoHandles,    // libcurl could not make its handles
  kMovedFrom,    // the client was used after it was moved from
  kNoTimeLimit,  // detail: the time limit asked for (0 or less)
  kBadHeader,    // detail: the header name up to any line break
};

/// kTls: what went wrong, as far as libcurl's result and OpenSSL's verdict on the certificate
/// (CURLINFO_SSL_VERIFYRESULT) tell.
enum class TlsProblem {
  kHandshake,          // the handshake failed before any verdict on a certificate
  kUntrustedIssuer,    // signed by a CA that the certificates in use do not hold
  kSelfSigned,         // the certificate signed itself
  kSelfSignedInChain,  // the chain ends in a self-signed CA that is not trusted
  kIncompleteChain,    // an intermediate certificate is missing
  kExpired,
  kNotYetValid,
  kRevoked,
  kNameMismatch,    // a valid certificate, for another name or address
  kOtherVerdict,    // another reason OpenSSL gave for refusing the certificate
  kCaCertificates,  // the CA certificates could not be read
  kOther,           // any other TLS failure (cipher, client certificate, engine)
};

/// The facts of a failure beyond its kind.
struct HttpFaultFacts {
  /// Some of the request was written on the connection to the peer (or a proxy that forwards
  /// it), or an answer came: the peer may have acted on it.
  bool may_have_reached_peer = false;
  /// The request went out on a connection kept from an earlier call, which closed before any
  /// byte of an answer: most often the peer closed it as idle just as the request went out.
  bool stale_connection = false;
  /// kProxyRefused: the proxy's status code (0 for a SOCKS refusal); kHttpStatus: the answer's.
  long status = 0;
  /// kProxyRefused: the proxy asked for credentials (407, or 401 from the proxy).
  bool proxy_auth = false;
  /// The value the kind names (see HttpFault); for a transfer's fate, "host:port" of the target.
  std::string detail = {};
  /// A transfer's fate through a proxy: the proxy's "host:port" (empty when its URL cannot be
  /// read); nothing for a direct call.
  std::optional<std::string> proxy = std::nullopt;
  /// The fault was met at the proxy itself: its name, the connection to it, its own TLS.
  bool at_proxy = false;
  /// kTls: what went wrong.
  TlsProblem tls = TlsProblem::kOther;
  /// A transfer's fate: libcurl's own description, without where the call went, free of the
  /// URLs' user names and passwords.
  std::string library_text = {};
};

/// A failure of a call or of the client itself. what() is a short English text (for a
/// transfer's fate, libcurl's own and where it went) that never holds a user name or password
/// from the proxy or the target URL; the program says it in its own words from fault() and
/// facts(). Nothing decides on the text.
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpFault fault, const std::string& message, HttpFaultFacts facts = {})
      : std::runtime_error(message), fault_(fault), facts_(std::move(facts)) {}
  HttpFault fault() const { return fault_; }
  const HttpFaultFacts& facts() const { return facts_; }
  bool may_have_reached_peer() const { return facts_.may_have_reached_peer; }
  long status() const { return facts_.status; }
  const std::string& detail() const { return facts_.detail; }
  /// The same failure with another text.
  HttpError reworded(const std::string& message) const { return HttpError(fault_, message, facts_); }

 private:
  HttpFault fault_;
  HttpFaultFacts facts_;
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

/// What of a URL may be shown: never its user information, nor its path and query, where
/// providers put their keys.
struct UrlOutline {
  std::string scheme;  // lower case
  std::string host;    // an IPv6 address in brackets
  std::string port;    // empty when the URL names none
  bool more = false;   // a path other than "/", a query or a fragment follows
};

/// `url` as libcurl's URL parser reads it, its scheme written out (none is guessed); nothing
/// when it cannot be read so or names no host.
std::optional<UrlOutline> outline_url(std::string_view url);

/// `text` with every byte but the unreserved ones (letters, digits, "-._~") percent-encoded,
/// as libcurl encodes: fit for the user information of a URL, whatever `text` holds.
std::string percent_encoded(std::string_view text);

/// A CA bundle the environment names, and the variable that named it.
struct CaBundle {
  std::string variable;
  std::string path;
};

/// The CA bundle named by CURL_CA_BUNDLE, else by SSL_CERT_FILE (an empty value counts as
/// unset), or nothing: libcurl's built-in bundle.
std::optional<CaBundle> ca_bundle_from_environment();

}  // namespace tarnwick::platform

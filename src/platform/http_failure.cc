#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/http.h"
#include "platform/http_detail.h"
#include "text/ascii.h"

namespace tarnwick::platform {
namespace {

struct UserinfoSpan {
  std::size_t begin = 0;                    // first character of the user name
  std::size_t at = std::string_view::npos;  // position of the '@' that ends it
};

// The user information ends at the last '@' of the text. Neither '/' nor '?' nor '#' ends
// the search: a password holding one of them unencoded is not a valid URL, but it must not
// show in a failure message either.
UserinfoSpan find_userinfo(std::string_view url) {
  UserinfoSpan span;
  const std::size_t scheme_end = url.find("://");
  span.begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t at = url.rfind('@');
  if (at != std::string_view::npos && at >= span.begin) span.at = at;
  return span;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

// libcurl's own decoding, the one it applies to the user information it sends.
std::string percent_decoded(const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return text;
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
  if (decoded == nullptr) return text;
  std::string result(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return result;
}

// Every non-empty user name and password of the URLs, as written and percent-decoded.
std::vector<std::string> secrets_of(const std::string& url, const std::optional<std::string>& proxy) {
  std::vector<std::string> secrets;
  for (const std::string& info :
       {detail::userinfo_of(url), proxy ? detail::userinfo_of(*proxy) : std::string()}) {
    const std::size_t colon = info.find(':');
    for (std::string part :
         {info.substr(0, colon), colon == std::string::npos ? std::string() : info.substr(colon + 1)}) {
      if (part.empty()) continue;
      secrets.push_back(percent_decoded(part));
      secrets.push_back(std::move(part));
    }
  }
  return secrets;
}

bool shows_secret(const std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (!secret.empty() && text.find(secret) != std::string::npos) return true;
  }
  return false;
}

// Where the call went, for the message: "host:port", then the proxy and a refused CONNECT.
std::string where_text(CURL* easy, const std::string& url, const std::optional<std::string>& proxy) {
  std::string where = detail::endpoint_of(url);
  if (proxy) {
    const std::string endpoint = detail::endpoint_of(*proxy);
    where += (where.empty() ? "" : ", ") +
             (endpoint.empty() ? std::string("proxy URL unusable") : "proxy " + endpoint);
    long connect_code = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK &&
        connect_code >= 300) {
      where += " answered CONNECT with " + std::to_string(connect_code);
    }
  }
  return where;
}

// A header of the last answer on `easy` (not of a CONNECT before it).
std::optional<std::string> answer_header(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr)
    return std::nullopt;
  return std::string(header->value);
}

bool has_answer_header(CURL* easy, const char* name) { return answer_header(easy, name).has_value(); }

bool has_scheme(const std::string& url, std::string_view scheme) {
  if (url.size() <= scheme.size() + 3) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
  }
  return url.compare(scheme.size(), 3, "://") == 0;
}

// Whether the TLS that failed was the proxy's own: an HTTPS proxy is spoken to in TLS before
// any CONNECT, and a plain target's request goes to it with no tunnel at all.
bool tls_of_proxy(const std::string& url, const std::optional<std::string>& proxy, long connect_code) {
  return proxy && has_scheme(*proxy, "https") && (connect_code == 0 || !has_scheme(url, "https"));
}

// OpenSSL's verdict is a number only libcurl built on OpenSSL gives.
bool verdicts_from_openssl() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL");
  }();
  return openssl;
}

long verify_result(CURL* easy, bool of_proxy) {
  long result = X509_V_ERR_UNSPECIFIED;
  if (!verdicts_from_openssl() ||
      curl_easy_getinfo(easy, of_proxy ? CURLINFO_PROXY_SSL_VERIFYRESULT : CURLINFO_SSL_VERIFYRESULT,
                        &result) != CURLE_OK)
    return -1;
  return result;
}

}  // namespace

namespace detail {

std::string userinfo_of(std::string_view url) {
  const UserinfoSpan span = find_userinfo(url);
  if (span.at == std::string_view::npos) return {};
  return std::string(url.substr(span.begin, span.at - span.begin));
}

std::string endpoint_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return {};
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) !=
      CURLUE_OK) {
    return {};
  }
  const std::string host = url_part(parsed.get(), CURLUPART_HOST, 0);
  if (host.empty()) return {};
  const std::string port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return port.empty() ? host : host + ":" + port;
}

HttpError no_handles() {
  return HttpError(HttpFault::kNoHandles, "libcurl initialisation failed: no handles");
}

HttpError init_failed(const std::string& reason) {
  return HttpError(HttpFault::kInitFailed, "libcurl initialisation failed: " + reason, {.detail = reason});
}

HttpFault transfer_fault(CURLcode code, const TransferState& state) {
  // A copy went out already, and libcurl was kept from sending another.
  if (state.resend_refused || code == CURLE_SEND_FAIL_REWIND) return HttpFault::kLostAfterSending;
  // The tunnel was refused, whatever libcurl made of the connection it closed then.
  if (state.connect_code >= 300) return HttpFault::kProxyRefused;
  const bool written = state.request_written;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFault::kCouldNotResolve;
    case CURLE_COULDNT_CONNECT:
      return HttpFault::kCouldNotConnect;
    case CURLE_PROXY:  // a SOCKS proxy's refusal
      return HttpFault::kProxyRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return written ? HttpFault::kTimedOutAfterSending : HttpFault::kTimedOutBeforeSending;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return written ? HttpFault::kLostAfterSending : HttpFault::kLostBeforeSending;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFault::kTooLarge;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpFault::kTls;
    default:
      return HttpFault::kOther;
  }
}

TlsProblem tls_problem(CURLcode code, long verify_result) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
      return TlsProblem::kHandshake;
    case CURLE_SSL_CACERT_BADFILE:
      return TlsProblem::kCaCertificates;
    case CURLE_PEER_FAILED_VERIFICATION:
      break;
    default:
      return TlsProblem::kOther;
  }
  switch (verify_result) {
    // libcurl sets the verdict to "unspecified" before the handshake and checks the name
    // after OpenSSL passed the certificate: a refusal with no verdict of OpenSSL's is the name.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsProblem::kNameMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      return TlsProblem::kUntrustedIssuer;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return TlsProblem::kSelfSigned;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return TlsProblem::kSelfSignedInChain;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TlsProblem::kIncompleteChain;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsProblem::kNotYetValid;
    case X509_V_ERR_CERT_REVOKED:
      return TlsProblem::kRevoked;
    default:
      return TlsProblem::kOtherVerdict;
  }
}

HttpError transfer_error(CURL* easy, CURLcode code, const TransferState& state, const char* error_buffer,
                         const std::string& url, const std::optional<std::string>& proxy) {
  const HttpFault fault = transfer_fault(code, state);
  // A body that cannot be rewound is libcurl's resend refused as surely as the stopped one.
  const bool refused = state.resend_refused || code == CURLE_SEND_FAIL_REWIND;
  HttpFaultFacts facts;
  facts.may_have_reached_peer = state.request_written || refused || fault == HttpFault::kLostAfterSending ||
                                fault == HttpFault::kTimedOutAfterSending || fault == HttpFault::kTooLarge;
  facts.stale_connection = state.stale_connection || refused;
  facts.detail = endpoint_of(url);
  if (proxy) facts.proxy = endpoint_of(*proxy);
  if (fault == HttpFault::kTls) {
    facts.at_proxy = tls_of_proxy(url, proxy, state.connect_code);
    facts.tls = tls_problem(code, verify_result(easy, facts.at_proxy));
  } else {
    facts.at_proxy = proxy && (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT);
  }
  facts.library_text = library_text(code, error_buffer, url, proxy);
  if (fault == HttpFault::kProxyRefused) {
    facts.status = state.connect_code >= 300 ? state.connect_code : 0;
    long socks = CURLPX_OK;
    if (facts.status == 0 && curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &socks) != CURLE_OK)
      socks = CURLPX_OK;
    facts.proxy_auth = facts.status == 407 || facts.status == 401 || socks == CURLPX_NO_AUTH ||
                       socks == CURLPX_USER_REJECTED;
  }
  // libcurl's text would say "rewinding failed", "aborted by callback" or that receiving
  // failed: what happened is that the connection closed unanswered and no second copy went.
  std::string message =
      facts.stale_connection
          ? "connection closed before an answer, request not sent again (" + facts.detail + ")"
          : describe_failure(easy, code, error_buffer, url, proxy);
  return HttpError(fault, message, std::move(facts));
}

bool proxy_refused(CURL* easy, const std::string& url, const std::string& proxy, long status) {
  // Only a plain-HTTP call goes to an HTTP proxy as a request of its own; the answer to a
  // tunnelled call, or one through SOCKS, is the target's whatever it says.
  if (!has_scheme(url, "http") || text::ascii_lower(proxy).starts_with("socks")) return false;
  if (status == 407) return true;
  if (status != 401) return false;
  if (has_answer_header(easy, "Proxy-Authenticate")) return true;
  const std::optional<std::string> server = answer_header(easy, "Server");
  return server && server->starts_with("tinyproxy/") && !has_answer_header(easy, "Via");
}

std::string library_text(CURLcode code, const char* error_buffer, const std::string& url,
                         const std::optional<std::string>& proxy) {
  // For certificate trouble libcurl's own detail ("self-signed certificate") is what helps;
  // elsewhere it adds timings and may echo the proxy URL whole, so the fixed text is used.
  const bool tls_failure = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR;
  if (tls_failure && error_buffer != nullptr && error_buffer[0] != '\0' &&
      !shows_secret(error_buffer, secrets_of(url, proxy)))
    return error_buffer;
  return curl_easy_strerror(code);
}

std::string describe_failure(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                             const std::optional<std::string>& proxy) {
  std::string text = library_text(code, error_buffer, url, proxy);
  const std::string where = where_text(easy, url, proxy);
  if (!where.empty()) text += " (" + where + ")";
  if (shows_secret(text, secrets_of(url, proxy))) return curl_easy_strerror(code);
  return text;
}

}  // namespace detail
}  // namespace tarnwick::platform

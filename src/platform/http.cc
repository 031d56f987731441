#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/http_connections.h"
#include "platform/http_detail.h"
#include "platform/interrupt.h"

namespace tarnwick::platform {
namespace {

using detail::CurlSession;

constexpr long kIdleConnections = 16;

void init_libcurl_once() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw detail::init_failed(curl_easy_strerror(result));
}

template <typename T>
void set_option(CURL* easy, CURLoption option, T value) {
  const CURLcode result = curl_easy_setopt(easy, option, value);
  if (result != CURLE_OK) {
    throw HttpError(HttpFault::kOther, std::string("curl_easy_setopt: ") + curl_easy_strerror(result));
  }
}

void check_multi(CURLMcode result, const char* what) {
  if (result != CURLM_OK)
    throw HttpError(HttpFault::kOther, std::string(what) + ": " + curl_multi_strerror(result));
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* sink = static_cast<detail::BodySink*>(user);
  const std::size_t length = size * count;
  if (length > sink->cap - sink->body.size()) {
    sink->too_large = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  try {
    sink->body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

// Reads a body that goes out at most once.
std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
  auto* source = static_cast<detail::BodySource*>(user);
  const std::size_t left = source->body->size() - source->offset;
  const std::size_t length = std::min(left, size * count);
  std::memcpy(buffer, source->body->data() + source->offset, length);
  source->offset += length;
  return length;
}

// libcurl rewinds a body to send its request again on a new connection; a body that goes out
// at most once cannot be rewound, so libcurl fails the call instead.
int refuse_rewind(void*, curl_off_t, int) noexcept { return CURL_SEEKFUNC_CANTSEEK; }

// Called on each connection a request is about to go out on. libcurl sends a request again on
// a new connection when a kept one dies before the first byte of an answer, though the peer
// may have taken it; a request that must not arrive twice refuses that second attempt.
int before_request(void* user, char*, char*, int, int) noexcept {
  auto* session = static_cast<CurlSession*>(user);
  if (++session->attempts > 1) {
    if (session->at_most_once) {
      session->resend_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }
  // What a proxy's CONNECT wrote is counted already; whatever is counted after this is the
  // request itself.
  if (curl_easy_getinfo(session->easy.get(), CURLINFO_REQUEST_SIZE, &session->request_size_before) !=
      CURLE_OK)
    session->request_size_before = 0;
  return CURL_PREREQFUNC_OK;
}

// A send or receive that failed on a connection taken from the cache, before any byte of an
// answer came back.
bool died_on_kept_connection(CURL* easy, CURLcode result, const CurlSession& session) {
  if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR) return false;
  if (session.resend_refused || !session.sink.body.empty()) return false;
  long connects = 0, status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK || connects != 0) return false;
  return curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 0;
}

// What libcurl's own counters say of the transfer that just failed with `result`.
detail::TransferState transfer_state(CURL* easy, CURLcode result, const CurlSession& session) {
  detail::TransferState state;
  long request_size = 0;
  state.request_written = session.attempts > 0 &&
                          curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK &&
                          request_size > session.request_size_before;
  state.stale_connection = died_on_kept_connection(easy, result, session);
  state.resend_refused = session.resend_refused;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &state.connect_code) != CURLE_OK)
    state.connect_code = 0;
  return state;
}

// Removes the transfer from the multi handle on every way out, which also closes a connection
// that a broken-off transfer leaves in an unknown state.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    check_multi(curl_multi_add_handle(multi_, easy_), "curl_multi_add_handle");
  }
  ~Attached() { curl_multi_remove_handle(multi_, easy_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Runs the attached transfer to its end; Ctrl+C (the interrupt pipe) breaks the wait at once.
CURLcode run_transfer(CURLM* multi, CURL* easy) {
  for (;;) {
    int running = 0;
    check_multi(curl_multi_perform(multi, &running), "curl_multi_perform");
    if (running == 0) break;
    curl_waitfd extra{};
    extra.fd = interrupt_fd();
    extra.events = CURL_WAIT_POLLIN;
    const unsigned int extra_count = extra.fd >= 0 ? 1 : 0;
    // No wake-up of our own: libcurl shortens the wait to its next timer, and Ctrl+C wakes it
    // through the pipe even when the signal was taken by another thread.
    check_multi(curl_multi_poll(multi, extra_count ? &extra : nullptr, extra_count, INT_MAX, nullptr),
                "curl_multi_poll");
    if ((extra.revents & CURL_WAIT_POLLIN) != 0) throw Interrupted{};
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  throw HttpError(HttpFault::kOther, "libcurl: transfer ended without a result");
}

bool tls_proxy(const std::string& proxy) {
  constexpr std::string_view kScheme = "https://";
  if (proxy.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(proxy[i])) != kScheme[i]) return false;
  return true;
}

// Sets what differs from the session's last call: most calls of a client go to the same URL
// with the same proxy, limit and headers, and then only the method and body are set.
void apply_call(CurlSession& session, const std::string& url, const Headers& headers,
                const HttpOptions& options, bool post, const std::string* body) {
  CURL* easy = session.easy.get();
  if (!session.headers || session.post != post || *session.headers != headers) {
    detail::HeaderList list = detail::build_header_list(headers, post);
    set_option(easy, CURLOPT_HTTPHEADER, list.get());
    session.header_list = std::move(list);
    session.headers = headers;
  }
  if (session.url != url) {
    set_option(easy, CURLOPT_URL, url.c_str());
    session.url = url;
  }
  if (session.proxy != options.proxy) {
    // An empty proxy turns off http_proxy and friends from the environment.
    set_option(easy, CURLOPT_PROXY, options.proxy ? options.proxy->c_str() : "");
    session.proxy = options.proxy;
  }
  const long timeout_ms = options.timeout_s > LONG_MAX / 1000 ? LONG_MAX : options.timeout_s * 1000;
  if (session.timeout_ms != timeout_ms) {
    set_option(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    session.timeout_ms = timeout_ms;
  }
  // 0 would mean "no limit" here; the write callback enforces the cap in every case.
  if (session.max_body != options.max_body && options.max_body > 0) {
    constexpr auto kMaxOff = std::numeric_limits<curl_off_t>::max();
    set_option(easy, CURLOPT_MAXFILESIZE_LARGE,
               options.max_body > static_cast<std::size_t>(kMaxOff)
                   ? kMaxOff
                   : static_cast<curl_off_t>(options.max_body));
    session.max_body = options.max_body;
  }
  // Through a TLS proxy libcurl takes a kept connection that the proxy has closed for a live one
  // (the proxy's closing alert reads as data waiting), so the next request goes out on it and
  // dies unanswered; one that must not be sent twice gets a connection of its own there.
  const bool fresh =
      options.fresh_connection || (options.at_most_once && options.proxy && tls_proxy(*options.proxy));
  if (session.fresh_connection != fresh) {
    set_option(easy, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    session.fresh_connection = fresh;
  }
  session.source = detail::BodySource{};
  if (post) {
    // Every call has its own body, so these two are set each time. A body sent at most once
    // goes through the read callback (fields of null), any other straight from memory.
    const bool read_once = options.at_most_once && body != nullptr && !body->empty();
    set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE,
               static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
    if (read_once) {
      session.source.body = body;
      set_option(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    } else {
      set_option(easy, CURLOPT_POSTFIELDS, body != nullptr ? body->data() : "");
    }
  } else if (session.post) {
    set_option(easy, CURLOPT_HTTPGET, 1L);
  }
  session.post = post;
  session.sink = detail::BodySink{};
  session.sink.cap = options.max_body;
  session.error[0] = '\0';
  session.at_most_once = options.at_most_once;
  session.attempts = 0;
  session.resend_refused = false;
  session.request_size_before = 0;
}

}  // namespace

std::optional<CaBundle> ca_bundle_from_environment() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return CaBundle{name, value};
  }
  return std::nullopt;
}

namespace detail {

std::unique_ptr<CurlSession> make_session(CURLSH* share) {
  init_libcurl_once();
  auto session = std::make_unique<CurlSession>();
  session->multi.reset(curl_multi_init());
  session->easy.reset(curl_easy_init());
  if (!session->multi || !session->easy) throw detail::no_handles();
  // A shared cache holds as many idle connections as the multi handle allows, four per
  // transfer by default: too few once two chains, the points service and their proxies meet.
  check_multi(curl_multi_setopt(session->multi.get(), CURLMOPT_MAXCONNECTS, kIdleConnections),
              "curl_multi_setopt");
  CURL* easy = session->easy.get();
  if (share != nullptr) set_option(easy, CURLOPT_SHARE, share);
  set_option(easy, CURLOPT_NOSIGNAL, 1L);
  // Without it, dropping a transfer in the middle of a name lookup waits for the resolver
  // thread to finish, so Ctrl+C would wait for a slow DNS server.
  set_option(easy, CURLOPT_QUICK_EXIT, 1L);
  set_option(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/2 would lower-case every header name; the peer sees our spelling only over HTTP/1.1.
  set_option(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  set_option(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set_option(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // An operator behind a private or intercepting CA names its bundle as for the curl tool; it
  // vouches for HTTPS proxies too.
  if (const std::optional<CaBundle> bundle = ca_bundle_from_environment()) {
    set_option(easy, CURLOPT_CAINFO, bundle->path.c_str());
    set_option(easy, CURLOPT_PROXY_CAINFO, bundle->path.c_str());
  }
  set_option(easy, CURLOPT_PROXY, "");
  // With a proxy, an empty no-proxy list keeps no_proxy from bypassing it (for 127.0.0.1, say).
  set_option(easy, CURLOPT_NOPROXY, "");
  session->proxy.reset();
  set_option(easy, CURLOPT_HEADEROPT,
             static_cast<long>(CURLHEADER_SEPARATE));  // our headers never go to the proxy
  set_option(easy, CURLOPT_WRITEFUNCTION, &write_body);
  set_option(easy, CURLOPT_WRITEDATA, static_cast<void*>(&session->sink));
  set_option(easy, CURLOPT_ERRORBUFFER, session->error);
  set_option(easy, CURLOPT_PREREQFUNCTION, &before_request);
  set_option(easy, CURLOPT_PREREQDATA, static_cast<void*>(session.get()));
  set_option(easy, CURLOPT_READFUNCTION, &read_body);
  set_option(easy, CURLOPT_READDATA, static_cast<void*>(&session->source));
  set_option(easy, CURLOPT_SEEKFUNCTION, &refuse_rewind);
  return session;
}

}  // namespace detail

HttpClient::HttpClient(ConnectionCache* connections) : connections_(connections) {
  if (connections_ != nullptr) session_ = connections_->take_session();
  if (!session_)
    session_ = detail::make_session(connections_ != nullptr ? detail::share_of(*connections_) : nullptr);
}

HttpClient::~HttpClient() {
  // The session is idle here: every transfer detaches from its multi handle.
  if (connections_ != nullptr && session_) connections_->keep_session(std::move(session_));
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : session_(std::move(other.session_)), connections_(other.connections_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (connections_ != nullptr && session_) connections_->keep_session(std::move(session_));
    session_ = std::move(other.session_);
    connections_ = other.connections_;
  }
  return *this;
}

HttpResponse HttpClient::get(const std::string& url, const Headers& headers, const HttpOptions& options) {
  return perform(url, headers, options, false, nullptr);
}

HttpResponse HttpClient::post(const std::string& url, const Headers& headers, const HttpOptions& options,
                              std::optional<std::string> body) {
  return perform(url, headers, options, true, body ? &*body : nullptr);
}

HttpResponse HttpClient::perform(const std::string& url, const Headers& headers, const HttpOptions& options,
                                 bool post, const std::string* body) {
  if (!session_) throw HttpError(HttpFault::kMovedFrom, "HTTP client used after a move");
  throw_if_interrupted();
  // libcurl reads a limit of 0 as "none"; a caller that asks for 0 seconds gets no call at all.
  if (options.timeout_s <= 0) {
    const std::string limit = std::to_string(options.timeout_s);
    throw HttpError(HttpFault::kNoTimeLimit, "time limit of " + limit + " s: not sent", {.detail = limit});
  }
  CurlSession& session = *session_;
  CURL* easy = session.easy.get();
  CURLcode result = CURLE_OK;
  bool written_before = false;  // a copy went out on a kept connection that then broke
  for (HttpOptions call = options;; call.fresh_connection = true) {
    // Each option is recorded only once it is set, so a call that fails here leaves the
    // session in step with its handle.
    apply_call(session, url, headers, call, post, body);
    {
      Attached attached(session.multi.get(), easy);
      result = run_transfer(session.multi.get(), easy);
    }
    // The peer closed the kept connection as the request went out (a proxy that ends each
    // connection after one answer races the next request): libcurl gives up there, though a
    // new connection would serve. A request that must not arrive twice is the caller's to
    // settle, since the peer may have read it before the reset.
    if (call.fresh_connection || options.at_most_once || !died_on_kept_connection(easy, result, session))
      break;
    written_before = transfer_state(easy, result, session).request_written;
  }
  if (session.sink.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    const std::string cap = std::to_string(options.max_body);
    throw HttpError(HttpFault::kTooLarge, "response larger than " + cap + " bytes",
                    {.may_have_reached_peer = true, .detail = cap});
  }
  if (result != CURLE_OK || session.resend_refused) {
    detail::TransferState state = transfer_state(easy, result, session);
    state.request_written = state.request_written || written_before;
    throw detail::transfer_error(easy, result, state, session.error, url, options.proxy);
  }
  HttpResponse response;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
    throw HttpError(HttpFault::kOther, "curl_easy_getinfo: no response code",
                    {.may_have_reached_peer = true});
  }
  curl_off_t retry_after = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
    response.retry_after_s = static_cast<long>(retry_after);
  }
  response.body = std::move(session.sink.body);
  if (options.proxy)
    response.proxy_refused = detail::proxy_refused(easy, url, *options.proxy, response.status);
  return response;
}

}  // namespace tarnwick::platform

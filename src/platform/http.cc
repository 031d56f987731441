#include "platform/http.h"

#include <curl/curl.h>

#include <climits>
#include <limits>

#include "platform/curl_api.h"
#include "platform/http_connections.h"
#include "platform/http_detail.h"
#include "platform/interrupt.h"
#include "platform/plain_http.h"
#include "text/ascii.h"

namespace tarnwick::platform {
namespace {

constexpr long kIdleConnections = 16;

std::string english_text(HttpFault fault, const std::string& detail) {
  switch (fault) {
    case HttpFault::kTransport:
      return detail;
    case HttpFault::kLibraryMissing:
      return "cannot load libcurl: " + detail;
    case HttpFault::kFunctionMissing:
      return "cannot load libcurl: missing function " + detail;
    case HttpFault::kInitFailed:
      return "libcurl initialisation failed: " + detail;
    case HttpFault::kNoHandles:
      return "libcurl initialisation failed: no handles";
    case HttpFault::kMovedFrom:
      return "HTTP client used after a move";
    case HttpFault::kNoTimeLimit:
      return "time limit of " + detail + " s: not sent";
    case HttpFault::kTooLarge:
      return "response larger than " + detail + " bytes";
    case HttpFault::kBadHeader:
      return "invalid request header: " + detail;
  }
  return detail;
}

void init_libcurl_once() {
  const CurlApi& api = curl_api();  // the first client is what loads libcurl
  static const CURLcode result = api.global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw HttpError(HttpFault::kInitFailed, api.easy_strerror(result));
  }
}

template <typename T>
void set_option(CURL* easy, CURLoption option, T value) {
  const CurlApi& api = curl_api();
  const CURLcode result = api.easy_setopt(easy, option, value);
  if (result != CURLE_OK) {
    throw HttpError(std::string("curl_easy_setopt: ") + api.easy_strerror(result));
  }
}

void check_multi(CURLMcode result, const char* what) {
  if (result != CURLM_OK) throw HttpError(std::string(what) + ": " + curl_api().multi_strerror(result));
}

struct BodySink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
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

// Keeps the Retry-After value of the final answer: a status line (of an interim answer, or of
// a proxy's answer to CONNECT) starts a new head and forgets what the one before said.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* retry_after = static_cast<std::string*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "retry-after:";
  try {
    if (line.starts_with("HTTP/")) {
      retry_after->clear();
    } else if (line.size() >= kName.size() && text::equal_ignoring_ascii_case(line.substr(0, kName.size()), kName)) {
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                                value.back() == '\t'))
        value.remove_suffix(1);
      retry_after->assign(value);
    }
  } catch (...) {
    return 0;
  }
  return size * count;
}

// Removes the transfer from the multi handle on every way out, which also closes a connection
// that a broken-off transfer leaves in an unknown state.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    check_multi(curl_api().multi_add_handle(multi_, easy_), "curl_multi_add_handle");
  }
  ~Attached() { curl_api().multi_remove_handle(multi_, easy_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Runs the attached transfer to its end; Ctrl+C (the interrupt pipe) breaks the wait at once.
CURLcode run_transfer(CURLM* multi, CURL* easy) {
  const CurlApi& api = curl_api();
  for (;;) {
    int running = 0;
    check_multi(api.multi_perform(multi, &running), "curl_multi_perform");
    if (running == 0) break;
    curl_waitfd extra{};
    extra.fd = interrupt_fd();
    extra.events = CURL_WAIT_POLLIN;
    const unsigned int extra_count = extra.fd >= 0 ? 1 : 0;
    // No wake-up of our own: libcurl shortens the wait to its next timer, and Ctrl+C wakes it
    // through the pipe even when the signal was taken by another thread.
    check_multi(api.multi_poll(multi, extra_count ? &extra : nullptr, extra_count, INT_MAX, nullptr),
                "curl_multi_poll");
    if ((extra.revents & CURL_WAIT_POLLIN) != 0) throw Interrupted{};
  }
  int left = 0;
  while (CURLMsg* message = api.multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  throw HttpError("libcurl: transfer ended without a result");
}

}  // namespace

HttpError::HttpError(HttpFault fault, std::string detail)
    : std::runtime_error(english_text(fault, detail)), fault_(fault), detail_(std::move(detail)) {}

struct HttpClient::Handles {
  // libcurl's pair, made (or taken from the cache) by the first call that needs libcurl.
  CURLM* multi = nullptr;  // owns the connection cache that keeps the connection alive
  CURL* easy = nullptr;
  ConnectionCache* keeper = nullptr;  // takes the handles back for the next client
  detail::PlainConnections own_plain;  // the plain path's socket of a client without a cache
  // The last URL asked for and its plain target (none when it goes through libcurl, as for
  // the empty URL it starts with): a client asks the same endpoint request after request.
  std::string last_url;
  std::optional<detail::PlainTarget> last_target;
  const std::optional<detail::PlainTarget>& plain_target_of(const std::string& url) {
    if (url != last_url) {
      last_target = detail::plain_target(url);
      last_url = url;
    }
    return last_target;
  }
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    // Both handles are idle here: every transfer detaches and resets its easy handle.
    if (keeper != nullptr && multi != nullptr && easy != nullptr && keeper->keep_handles(multi, easy)) return;
    // Non-null handles mean libcurl is loaded, so the table is at hand.
    if (easy != nullptr) curl_api().easy_cleanup(easy);
    if (multi != nullptr) curl_api().multi_cleanup(multi);
  }

  // Loads libcurl on first use and makes the pair, unless the cache keeps one from an earlier
  // client, which set it up already.
  void make_curl_handles(ConnectionCache* connections) {
    if (easy != nullptr) return;
    init_libcurl_once();
    keeper = connections;
    void* kept_multi = nullptr;
    void* kept_easy = nullptr;
    if (connections != nullptr && connections->take_handles(kept_multi, kept_easy)) {
      multi = static_cast<CURLM*>(kept_multi);
      easy = static_cast<CURL*>(kept_easy);
      return;
    }
    multi = curl_api().multi_init();
    easy = curl_api().easy_init();
    if (multi == nullptr || easy == nullptr) throw HttpError(HttpFault::kNoHandles, {});
    // A shared cache holds as many idle connections as the multi handle allows, four per
    // transfer by default: too few once two chains, the points service and their proxies meet.
    check_multi(curl_api().multi_setopt(multi, CURLMOPT_MAXCONNECTS, kIdleConnections), "curl_multi_setopt");
  }
};

// Nothing is loaded or opened here: a client whose calls all take the plain path never loads
// libcurl at all.
HttpClient::HttpClient(ConnectionCache* connections)
    : handles_(std::make_unique<Handles>()), connections_(connections) {}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&& other) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&& other) noexcept = default;

HttpResponse HttpClient::get(const std::string& url, const Headers& headers, const HttpOptions& options) {
  return perform(url, headers, options, false, nullptr);
}

HttpResponse HttpClient::post(const std::string& url, const Headers& headers, const HttpOptions& options,
                              std::optional<std::string> body) {
  return perform(url, headers, options, true, body ? &*body : nullptr);
}

HttpResponse HttpClient::perform(const std::string& url, const Headers& headers, const HttpOptions& options,
                                 bool post, const std::string* body) {
  if (!handles_) throw HttpError(HttpFault::kMovedFrom, {});
  throw_if_interrupted();
  // libcurl reads a limit of 0 as "none"; a caller that asks for 0 seconds gets no call at all.
  if (options.timeout_s <= 0) {
    throw HttpError(HttpFault::kNoTimeLimit, std::to_string(options.timeout_s));
  }
  if (!options.proxy) {
    if (const std::optional<detail::PlainTarget>& where = handles_->plain_target_of(url)) {
      for (const auto& [name, value] : headers) detail::check_header(name, value);
      detail::PlainConnections& plain =
          connections_ != nullptr ? connections_->plain_connections() : handles_->own_plain;
      return detail::plain_exchange(plain, *where, headers, options, post, body);
    }
  }
  handles_->make_curl_handles(connections_);
  CURL* easy = handles_->easy;
  curl_api().easy_reset(easy);  // keeps the live connections, drops every earlier option

  detail::HeaderList header_list = detail::build_header_list(headers, post);
  BodySink sink;
  sink.cap = options.max_body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Declared after what the handle points at, so it lets go of them before they are gone.
  struct ResetOnExit {
    CURL* easy;
    bool shared;
    ~ResetOnExit() {
      if (shared) curl_api().easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
      curl_api().easy_reset(easy);
    }
  } reset_on_exit{easy, connections_ != nullptr};

  if (connections_ != nullptr) set_option(easy, CURLOPT_SHARE, connections_->share_handle());
  set_option(easy, CURLOPT_URL, url.c_str());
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
  set_option(easy, CURLOPT_TIMEOUT_MS,
             options.timeout_s > LONG_MAX / 1000 ? LONG_MAX : options.timeout_s * 1000);
  // An empty proxy turns off http_proxy and friends from the environment; with a proxy, an
  // empty no-proxy list keeps no_proxy from bypassing it (for 127.0.0.1, say).
  set_option(easy, CURLOPT_PROXY, options.proxy ? options.proxy->c_str() : "");
  if (options.proxy) set_option(easy, CURLOPT_NOPROXY, "");
  set_option(easy, CURLOPT_HEADEROPT,
             static_cast<long>(CURLHEADER_SEPARATE));  // our headers never go to the proxy
  set_option(easy, CURLOPT_HTTPHEADER, header_list.get());
  // 0 would mean "no limit" here too; the write callback enforces the cap in every case.
  if (options.max_body > 0) {
    constexpr auto kMaxOff = std::numeric_limits<curl_off_t>::max();
    set_option(easy, CURLOPT_MAXFILESIZE_LARGE,
               options.max_body > static_cast<std::size_t>(kMaxOff)
                   ? kMaxOff
                   : static_cast<curl_off_t>(options.max_body));
  }
  set_option(easy, CURLOPT_WRITEFUNCTION, &write_body);
  set_option(easy, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set_option(easy, CURLOPT_ERRORBUFFER, error_buffer);
  std::string retry_after;
  set_option(easy, CURLOPT_HEADERFUNCTION, &read_header);
  set_option(easy, CURLOPT_HEADERDATA, static_cast<void*>(&retry_after));
  if (post) {
    set_option(easy, CURLOPT_POST, 1L);
    set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE,
               static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
    set_option(easy, CURLOPT_POSTFIELDS, body != nullptr ? body->data() : "");
  } else {
    set_option(easy, CURLOPT_HTTPGET, 1L);
  }

  CURLcode result = CURLE_OK;
  {
    Attached attached(handles_->multi, easy);
    result = run_transfer(handles_->multi, easy);
  }
  if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    throw HttpError(HttpFault::kTooLarge, std::to_string(options.max_body));
  }
  if (result != CURLE_OK) {
    throw HttpError(detail::describe_failure(easy, result, error_buffer, url, options.proxy));
  }
  HttpResponse response;
  if (curl_api().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
    throw HttpError("curl_easy_getinfo: no response code");
  }
  response.body = std::move(sink.body);
  response.retry_after = std::move(retry_after);
  return response;
}

}  // namespace tarnwick::platform

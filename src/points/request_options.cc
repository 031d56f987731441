#include "points/request_options.h"

#include <array>
#include <exception>
#include <random>
#include <stdexcept>
#include <string_view>

#include "console/logger.h"
#include "settings/config.h"
#include "settings/keys.h"

namespace tarnwick {
namespace {

// Built-in defaults; the optional settings of the same names override them.
constexpr std::string_view kIpEchoUrl = "http://api.ipify.org";
constexpr std::string_view kRefererUrl = "https://testnet.sova.io/points";
constexpr std::string_view kReferralCode = "TARNWICK";

// A probe must not hold a call up for the configured request limit, whatever that is.
constexpr long kProbeTimeoutS = 5;

constexpr std::array<std::string_view, 5> kUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/119.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
};

std::string runtime_text(std::string_view key, std::string_view fallback) {
  if (const Json* value = find_setting({"runtime", key}); value && value->is_string())
    return value->get<std::string>();
  return std::string(fallback);
}

std::string ip_echo_probe_url() {
  std::string url = runtime_text("ip_echo_url", kIpEchoUrl);
  return url + (url.find('?') == std::string::npos ? "?format=json" : "&format=json");
}

std::optional<std::string> first_proxy_line() {
  const Json* path = find_setting({"files", "proxy"});
  if (path == nullptr || !path->is_string()) return std::nullopt;
  std::vector<std::string> lines = read_lines_stripped(path->get<std::string>());
  if (lines.empty()) return std::nullopt;
  return lines.front();
}

// With runtime.proxy_required set, no call may leave without the proxy.
bool proxy_required() {
  const Json* value = find_setting({"runtime", "proxy_required"});
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// One GET through the proxy, judged by its status code alone. Any failure but Ctrl+C (which
// goes on to the caller) just passes the probe over.
bool probe_passes(platform::HttpClient& client, const std::string& url, const std::string& proxy) {
  try {
    platform::HttpOptions options;
    options.timeout_s = kProbeTimeoutS;
    options.proxy = proxy;
    return client.get(url, {}, options).status < 500;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

RequestOptions get_request_options() {
  RequestOptions options;
  options.timeout = get_timeout_s();
  std::optional<std::string> proxy = first_proxy_line();
  const bool required = proxy_required();
  if (!proxy) {
    if (required)
      throw std::runtime_error("未配置代理，而 runtime.proxy_required 要求必须使用代理，请求未发送");
    return options;
  }
  try {
    platform::HttpClient client;
    auto health_url = [] { return api_base_text() + "/health"; };
    bool usable = false;
    try {
      usable = probe_passes(client, health_url(), *proxy);
    } catch (const std::exception&) {
      // An api_base that is not a text makes no first probe; the second still may pass.
    }
    if (usable || probe_passes(client, ip_echo_probe_url(), *proxy)) {
      options.proxies = proxy;
      return options;
    }
  } catch (const std::exception&) {
    // No client could be made: no probe can pass.
  }
  if (required)
    throw std::runtime_error("代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送");
  logger.warn("代理不可用或被限制，已回退直连");
  return options;
}

std::optional<std::string> get_active_proxy() { return first_proxy_line(); }

std::string get_random_user_agent() {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kUserAgents.size() - 1);
  return std::string(kUserAgents[pick(generator)]);
}

platform::Headers api_headers() {
  return {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8"},
      {"content-type", "application/json"},
      {"user-agent", get_random_user_agent()},
      {"Referer",
       runtime_text("referer_url", kRefererUrl) + "?ref=" + runtime_text("referral_code", kReferralCode)},
  };
}

platform::HttpOptions http_options(const RequestOptions& options) {
  platform::HttpOptions result;
  result.timeout_s = static_cast<long>(options.timeout);
  result.proxy = options.proxies;
  return result;
}

}  // namespace tarnwick

#include "net/request_options.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/logger.h"
#include "settings/keys.h"

namespace tarnwick {

bool looks_like_private_key(std::string_view line) {
  if (line.starts_with("0x") || line.starts_with("0X")) line.remove_prefix(2);
  return line.size() == 64 && line.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

namespace {

// A probe must not hold a call up for the configured request limit, whatever that is.
constexpr long kProbeTimeoutS = 5;

std::string ip_echo_probe_url(const NetSettings& settings) {
  const std::string& url = settings.ip_echo_url;
  return url + (url.find('?') == std::string::npos ? "?format=json" : "&format=json");
}

// One GET through the proxy, judged by its status code alone. Any failure but Ctrl+C (which
// goes on to the caller) just passes the probe over.
bool probe_passes(platform::HttpClient& client, const std::string& url, const std::string& proxy) {
  // A key in the proxy file (the accounts file named by mistake) is no proxy, and must not
  // travel to a DNS server or into a failure text as a host name.
  if (looks_like_private_key(proxy)) return false;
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

RequestOptions get_request_options(const NetSettings& settings, std::size_t wallet, bool announce_fallback) {
  RequestOptions options;
  options.timeout = settings.timeout_s.get();
  std::optional<std::string> proxy = get_active_proxy(settings, wallet);
  const bool required = settings.proxy_required;
  if (!proxy) {
    if (required)
      throw std::runtime_error("未配置代理，而 runtime.proxy_required 要求必须使用代理，请求未发送");
    return options;
  }
  try {
    platform::HttpClient client;
    bool usable = false;
    try {
      usable = probe_passes(client, settings.health_url.get(), *proxy);
    } catch (const std::exception&) {
      // An api_base that is not a text makes no first probe; the second still may pass.
    }
    if (usable || probe_passes(client, ip_echo_probe_url(settings), *proxy)) {
      options.proxies = proxy;
      return options;
    }
  } catch (const std::exception&) {
    // No client could be made: no probe can pass.
  }
  if (required)
    throw std::runtime_error("代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送");
  if (announce_fallback) logger.warn("代理不可用或被限制，已回退直连");
  return options;
}

std::optional<std::string> get_active_proxy(const NetSettings& settings, std::size_t wallet) {
  std::vector<std::string> lines = proxy_lines(settings);
  if (lines.empty()) return std::nullopt;
  if (settings.proxy_mode == ProxyMode::kPerWallet && wallet > 0)
    return std::move(lines[(wallet - 1) % lines.size()]);
  return std::move(lines.front());
}

std::vector<std::string> proxy_lines(const NetSettings& settings) {
  if (!settings.proxy_file) return {};
  return read_lines_stripped(*settings.proxy_file);
}

platform::HttpOptions http_options(const RequestOptions& options) {
  platform::HttpOptions result;
  result.timeout_s = static_cast<long>(options.timeout);
  result.proxy = options.proxies;
  return result;
}

}  // namespace tarnwick

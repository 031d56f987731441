#include "net/request_options.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/logger.h"
#include "eth/hex.h"
#include "net/call_context.h"
#include "net/proxy_line.h"
#include "settings/keys.h"

namespace tarnwick {

bool looks_like_private_key(std::string_view line) {
  const std::string_view digits = eth::strip_hex_prefix(line);
  return digits.size() == 64 && eth::is_hex_digits(digits);
}

namespace {

// A probe must not hold a call up for the configured request limit, whatever that is.
constexpr long kProbeTimeoutS = 5;

std::string ip_echo_probe_url(const NetSettings& settings) {
  const std::string& url = settings.ip_echo_url;
  return url + (url.find('?') == std::string::npos ? "?format=json" : "&format=json");
}

// One GET through the proxy, judged by its status code, unless the proxy refused its user
// name and password. Any other failure but Ctrl+C (which goes on to the caller) just passes
// the probe over.
std::optional<ProxyFault> probe_fault(platform::HttpClient& client, const std::string& url,
                                      const std::string& proxy) {
  const auto refused = [](std::string answer) {
    return ProxyFault{ProxyFault::Kind::kCredentialsRefused, std::move(answer)};
  };
  try {
    platform::HttpOptions options;
    options.timeout_s = kProbeTimeoutS;
    options.proxy = proxy;
    const platform::HttpResponse response = client.get(url, {}, options);
    if (response.proxy_refused) return refused(std::to_string(response.status));
    if (response.status < 500) return std::nullopt;
  } catch (const platform::HttpError& e) {
    if (e.fault() == platform::HttpFault::kProxyRefused && e.facts().proxy_auth)
      return refused(e.status() > 0 ? std::to_string(e.status()) : "SOCKS5");
  } catch (const std::exception&) {
  }
  return ProxyFault{};
}

// Why the proxy line is not used, or nothing when it is: the first probe that passes ends the
// search; a refusal of the credentials outweighs a probe that merely failed.
// Where the probes of a wallet's calls go: the probes' kept connections, and the pass's
// findings of the IP-echo probe. Both null for the check's probes.
struct ProbeSharing {
  platform::ConnectionCache* connections = nullptr;
  EchoProbes* echoes = nullptr;
};

std::optional<ProxyFault> proxy_fault(const NetSettings& settings, const std::optional<std::string>& proxy,
                                      const ProbeSharing& sharing) {
  // A key in the proxy file (the accounts file named by mistake) is no proxy form, and so
  // never travels to a DNS server or into a failure text as a host name.
  if (!proxy) return ProxyFault{ProxyFault::Kind::kUnrecognised, {}};
  std::optional<ProxyFault> fault;
  try {
    platform::HttpClient client(sharing.connections);
    try {
      fault = probe_fault(client, settings.health_url.get(), *proxy);
    } catch (const std::exception&) {
      // An api_base that is not a text makes no first probe; the second still may pass.
      fault = ProxyFault{};
    }
    if (!fault) return fault;
    std::optional<std::optional<ProxyFault>> found;
    if (sharing.echoes != nullptr) found = sharing.echoes->found(*proxy);
    if (!found) {
      found = probe_fault(client, ip_echo_probe_url(settings), *proxy);
      if (sharing.echoes != nullptr) sharing.echoes->note(*proxy, *found);
    }
    std::optional<ProxyFault> second = std::move(*found);
    if (!second) return second;
    if (second->kind == ProxyFault::Kind::kCredentialsRefused) fault = std::move(second);
  } catch (const std::exception&) {
    // No client could be made: no probe can pass.
    fault = ProxyFault{};
  }
  return fault;
}

RequestOptions request_options(const NetSettings& settings, std::size_t slot, FallbackLine fallback_line,
                               std::optional<ProxyFault>* unused, const ProbeSharing& sharing) {
  RequestOptions options;
  if (unused != nullptr) unused->reset();
  options.timeout = settings.timeout_s.get();
  std::optional<std::string> line = get_active_proxy(settings, slot);
  const bool required = settings.proxy_required;
  if (!line) {
    if (required)
      throw ProxyRequiredError("未配置代理，而 runtime.proxy_required 要求必须使用代理，请求未发送",
                               std::nullopt);
    return options;
  }
  std::optional<std::string> proxy = proxy_url(*line);
  std::optional<ProxyFault> fault = proxy_fault(settings, proxy, sharing);
  if (!fault) {
    options.proxies = std::move(proxy);
    return options;
  }
  if (unused != nullptr) *unused = fault;
  if (required)
    throw ProxyRequiredError("代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送",
                             std::move(fault));
  if (fallback_line == FallbackLine::kWarn) logger.warn("代理不可用或被限制，已回退直连");
  return options;
}

}  // namespace

RequestOptions get_request_options(const NetSettings& settings, std::size_t slot, FallbackLine fallback_line,
                                   std::optional<ProxyFault>* unused) {
  return request_options(settings, slot, fallback_line, unused, {});
}

RequestOptions get_request_options(const CallContext& calls) {
  return request_options(calls.settings, calls.proxy_slot, FallbackLine::kWarn, nullptr,
                         {calls.probe_connections, calls.echoes});
}

std::optional<std::string> get_active_proxy(const NetSettings& settings, std::size_t slot) {
  std::vector<std::string> lines = proxy_lines(settings);
  if (lines.empty()) return std::nullopt;
  return std::move(lines[active_proxy_number(settings, slot, lines.size()) - 1]);
}

std::size_t active_proxy_number(const NetSettings& settings, std::size_t slot, std::size_t lines) {
  if (settings.proxy_mode == ProxyMode::kPerWallet && slot > 0 && lines > 0) return (slot - 1) % lines + 1;
  return 1;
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

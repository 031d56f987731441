// How each outgoing call is made: its time limit and the probed proxy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "settings/run_files.h"
#include "text/checked.h"

namespace tarnwick {

/// Which line of the proxy file a call goes through.
enum class ProxyMode {
  kFirst,      // the first line, for every call
  kPerWallet,  // slot k (a wallet's kept line) the line ((k - 1) mod n) + 1 of the n lines
};

/// What the settings say about making calls.
struct NetSettings {
  /// runtime.request_timeout_s in whole seconds.
  Checked<std::int64_t> timeout_s;
  /// files.proxy when it is a text: the file of proxy lines.
  std::optional<NamedPath> proxy_file;
  /// runtime.proxy_mode.
  ProxyMode proxy_mode = ProxyMode::kFirst;
  /// runtime.rpc_retries: how many times a JSON-RPC or points-service call that failed
  /// transiently is tried again (0: never).
  Checked<std::int64_t> retries{0};
  /// runtime.proxy_required: no call may leave without the proxy.
  bool proxy_required = false;
  /// The first probe's address (the points service's /health); a failure makes no probe.
  Checked<std::string> health_url;
  /// runtime.ip_echo_url: the second probe's address.
  std::string ip_echo_url = "http://api.ipify.org";
};

/// Why a configured proxy line is not used.
struct ProxyFault {
  enum class Kind {
    kUnusable,            // both probes passed over
    kUnrecognised,        // no proxy form: never probed
    kCredentialsRefused,  // the proxy refused its user name and password
  };
  Kind kind = Kind::kUnusable;
  /// For kCredentialsRefused: the proxy's answer, "407", "401" or "SOCKS5".
  std::string answer;
};

/// The options of one HTTP call. `proxies` holds the one proxy URL used for plain and TLS
/// calls alike; absent means a direct connection.
struct RequestOptions {
  std::int64_t timeout = 0;
  std::optional<std::string> proxies;
};

/// A call that runtime.proxy_required keeps from going out directly; what() says so.
class ProxyRequiredError : public std::runtime_error {
 public:
  ProxyRequiredError(const std::string& what, std::optional<ProxyFault> fault)
      : std::runtime_error(what), fault_(std::move(fault)) {}
  /// Why the configured line was not used; nothing when no line is configured.
  const std::optional<ProxyFault>& fault() const { return fault_; }

 private:
  std::optional<ProxyFault> fault_;
};

/// Whether a call that goes out directly, its proxy unusable, writes the warn line that says so.
enum class FallbackLine { kWarn, kQuiet };

/// Fresh options for the calls of proxy slot `slot` (CallContext::proxy_slot: from 1; 0 for
/// none): the time limit, and the slot's proxy line (as proxy_url reads it) when one of the
/// two probes through it answers below 500 and the proxy did not refuse its user name and
/// password (else the fallback warn line, unless `fallback_line` is kQuiet, and a direct
/// connection). A line that is no proxy is never probed. With proxy_required there is no
/// direct connection: no proxy configured, or one that is not used, fails the call with
/// ProxyRequiredError instead. Otherwise raises nothing but an interrupt and a bad time limit.
/// `unused`, when given, is set to why a configured line is not used (and reset when it is, or
/// none is configured). (A wallet's calls take theirs with the CallContext overload.)
RequestOptions get_request_options(const NetSettings& settings, std::size_t slot,
                                   FallbackLine fallback_line = FallbackLine::kWarn,
                                   std::optional<ProxyFault>* unused = nullptr);

/// The proxy line the calls of slot `slot` go through (the first, or with "per_wallet" the
/// slot's, wrapping round a file that has fewer lines now; slot 0 takes the first), or
/// nothing; no probe. The file is read anew at every call.
std::optional<std::string> get_active_proxy(const NetSettings& settings, std::size_t slot);

/// The number (from 1, among the non-blank lines) of the line get_active_proxy gives slot
/// `slot` when the file has `lines` of them.
std::size_t active_proxy_number(const NetSettings& settings, std::size_t slot, std::size_t lines);

/// True for 64 hexadecimal digits, with or without "0x": a private key's form, which a proxy
/// line never has; such a line is never probed, used or shown.
bool looks_like_private_key(std::string_view line);

/// Every non-blank line of the proxy file, trimmed; none without a file.
std::vector<std::string> proxy_lines(const NetSettings& settings);

/// HttpOptions for a call made with `options`.
platform::HttpOptions http_options(const RequestOptions& options);

}  // namespace tarnwick

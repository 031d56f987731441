// How each outgoing call is made: its time limit, the probed proxy, the points-service headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http.h"

namespace tarnwick {

/// The options of one HTTP call. `proxies` holds the one proxy URL used for plain and TLS
/// calls alike; absent means a direct connection.
struct RequestOptions {
  std::int64_t timeout = 0;
  std::optional<std::string> proxies;
};

/// Fresh options: the time limit from the settings, and the proxy file's first line when
/// one of the two probes through it answers below 500 (else the fallback warn line and a
/// direct connection). With runtime.proxy_required true there is no direct connection: no
/// proxy configured, or one that fails both probes, fails the call instead. Otherwise
/// raises nothing but an interrupt.
RequestOptions get_request_options();

/// The proxy file's first line, or nothing; no probe.
std::optional<std::string> get_active_proxy();

/// One of the five browser User-Agent strings, drawn uniformly.
std::string get_random_user_agent();

/// The five headers of every points-service call, in order, with a fresh User-Agent draw.
platform::Headers api_headers();

/// HttpOptions for a call made with `options`.
platform::HttpOptions http_options(const RequestOptions& options);

}  // namespace tarnwick

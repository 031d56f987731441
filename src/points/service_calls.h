// The two calls of the points service, each tried again only where that is safe, and how an
// answer is read.
#pragma once

#include <functional>
#include <string>

#include "console/json_fwd.h"
#include "net/call_context.h"
#include "platform/http.h"
#include "points/service.h"

namespace tarnwick {

/// Whether a call may act on the service: a read (the status), or the check-in claim, which
/// the service must see at most once for each time the program decides to claim.
enum class ServiceCall { kRead, kClaim };

/// Runs `call` (one request), and again after a transient failure as runtime.rpc_retries
/// allows; the last try's answer comes back whatever its status, and its fault travels out. A
/// read is tried again after any transient fault or busy answer; a claim only where it cannot
/// have reached the service: a fault that sent nothing, or a 429 or 503 answer.
platform::HttpResponse call_service(const CallContext& calls, ServiceCall kind,
                                    const std::function<platform::HttpResponse()>& call);

/// The answer's body as one JSON object, whatever its status; fails with "响应不是有效的
/// JSON（HTTP {status}）" or "响应不是 JSON 对象" otherwise.
Json answer_object(const platform::HttpResponse& response);

/// The status call for `address` (lower-cased into the query) with fresh request options: the
/// answer as it came.
platform::HttpResponse status_call(const std::string& address, const platform::Headers& headers,
                                   const PointsSettings& settings, const CallContext& calls);

/// The check-in call for `address` with fresh request options, sent at most once: libcurl
/// never sends it again by itself, and a fault that may have let it reach the service
/// (HttpError::may_have_reached_peer) travels out untried. `fresh`: on a new connection.
platform::HttpResponse claim_call(const std::string& address, const platform::Headers& headers,
                                  const PointsSettings& settings, const CallContext& calls, bool fresh);

}  // namespace tarnwick

#include "points/service_calls.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "console/exact_json.h"
#include "console/platform_text.h"
#include "net/retry.h"
#include "net/status_text.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

std::string query_url(const PointsSettings& settings, const char* path, const std::string& address) {
  // The service keys wallets by the lower-case form; messages keep the caller's spelling.
  return settings.api_base.get() + path + text::ascii_lower(address);
}

// A busy answer worth another try. A gateway's 502 or 504 may come after it passed the claim
// on, so for a claim only the answers that turn it away before it is read count.
std::optional<TransientFailure> busy_answer(ServiceCall kind, const platform::HttpResponse& response) {
  if (kind == ServiceCall::kClaim && response.status != 429 && response.status != 503) return std::nullopt;
  return transient_answer(response);
}

}  // namespace

platform::HttpResponse call_service(const CallContext& calls, ServiceCall kind,
                                    const std::function<platform::HttpResponse()>& call) {
  return with_retries<platform::HttpResponse>(
      {calls.settings.retries.get(), &calls.random}, true, [&](bool last) {
        platform::HttpResponse response;
        try {
          response = with_program_text(call);
        } catch (const platform::HttpError& e) {
          if (!last && (kind == ServiceCall::kRead || !e.may_have_reached_peer()))
            if (std::optional<TransientFailure> transient = transient_fault(e)) throw *transient;
          throw;
        }
        if (last) return response;
        if (std::optional<TransientFailure> transient = busy_answer(kind, response)) throw *transient;
        return response;
      });
}

// The service's HTTP status says nothing reliable (its error objects come with 200 as well as
// 429), so only the body is judged: it has to be one JSON object.
// The JSON reader's own words ("[json.exception.parse_error.101] …") quote what it last read,
// which may be a proxy's echo of the request and its credentials, and mean nothing to an
// operator: the status says what came back (a 502 page, most often).
Json answer_object(const platform::HttpResponse& response) {
  Json answer;
  try {
    answer = parse_exact_json(response.body);
  } catch (const JsonTooDeep& e) {
    throw std::runtime_error(fmt::format("响应不是有效的 JSON: {}", e.what()));
  } catch (const Json::exception&) {
    throw std::runtime_error(
        fmt::format("响应不是有效的 JSON（HTTP {}）", http_status_text(response.status)));
  }
  if (!answer.is_object()) throw std::runtime_error("响应不是 JSON 对象");
  return answer;
}

platform::HttpResponse status_call(const std::string& address, const platform::Headers& headers,
                                   const PointsSettings& settings, const CallContext& calls) {
  const RequestOptions options = get_request_options(calls);
  platform::HttpClient client(&calls.connections);
  return call_service(calls, ServiceCall::kRead, [&] {
    return client.get(query_url(settings, "/checkin/status/simple?wallet_address=", address), headers,
                      http_options(options));
  });
}

platform::HttpResponse claim_call(const std::string& address, const platform::Headers& headers,
                                  const PointsSettings& settings, const CallContext& calls, bool fresh) {
  platform::HttpOptions options = http_options(get_request_options(calls));
  options.at_most_once = true;
  options.fresh_connection = fresh;
  platform::HttpClient client(&calls.connections);
  return call_service(calls, ServiceCall::kClaim, [&] {
    return client.post(query_url(settings, "/checkin/simple?wallet_address=", address), headers, options);
  });
}

}  // namespace tarnwick

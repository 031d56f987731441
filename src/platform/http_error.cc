// The failure type of the HTTP client, kept apart from the client itself: everything that only
// reports or rewords an HttpError (the program's message table, the settings code that wraps its
// file work) links this and never libcurl.
#include <string>
#include <utility>

#include "platform/http.h"

namespace tarnwick::platform {
namespace {

std::string english_text(HttpFault fault, const std::string& detail) {
  switch (fault) {
    case HttpFault::kTransport:
      return detail;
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
    case HttpFault::kUnanswered:
      return "connection closed before an answer, request not sent again (" + detail + ")";
  }
  return detail;
}

}  // namespace

HttpError::HttpError(HttpFault fault, std::string detail)
    : std::runtime_error(english_text(fault, detail)), fault_(fault), detail_(std::move(detail)) {}

}  // namespace tarnwick::platform

// The kind a failed transfer gets from libcurl's result and the transfer's state, including the
// fates a local peer cannot be made to meet on purpose (a connection that breaks before the
// request is written, a SOCKS refusal).
#include <gtest/gtest.h>

#include "platform/http_detail.h"

namespace tarnwick::platform {
namespace {

TEST(TransferFault, TheResultAndWhetherTheRequestWentOutGiveTheKind) {
  struct TestCase {
    CURLcode code;
    detail::TransferState state;
    HttpFault fault;
  };
  const detail::TransferState unsent{};
  const detail::TransferState sent{.request_written = true};
  const TestCase cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, unsent, HttpFault::kCouldNotResolve},
      {CURLE_COULDNT_RESOLVE_PROXY, unsent, HttpFault::kCouldNotResolve},
      {CURLE_COULDNT_CONNECT, unsent, HttpFault::kCouldNotConnect},
      {CURLE_OPERATION_TIMEDOUT, unsent, HttpFault::kTimedOutBeforeSending},
      {CURLE_OPERATION_TIMEDOUT, sent, HttpFault::kTimedOutAfterSending},
      {CURLE_SEND_ERROR, unsent, HttpFault::kLostBeforeSending},
      {CURLE_SEND_ERROR, sent, HttpFault::kLostAfterSending},
      {CURLE_RECV_ERROR, sent, HttpFault::kLostAfterSending},
      {CURLE_GOT_NOTHING, sent, HttpFault::kLostAfterSending},
      {CURLE_PARTIAL_FILE, sent, HttpFault::kLostAfterSending},
      // A resend refused, either way libcurl was stopped, lost a copy that went out.
      {CURLE_SEND_FAIL_REWIND, unsent, HttpFault::kLostAfterSending},
      {CURLE_ABORTED_BY_CALLBACK, {.resend_refused = true}, HttpFault::kLostAfterSending},
      {CURLE_ABORTED_BY_CALLBACK, unsent, HttpFault::kOther},
      // A refused CONNECT reads as a receive failure to libcurl; the proxy's answer decides.
      {CURLE_RECV_ERROR, {.connect_code = 407}, HttpFault::kProxyRefused},
      {CURLE_PROXY, unsent, HttpFault::kProxyRefused},
      {CURLE_PEER_FAILED_VERIFICATION, unsent, HttpFault::kTls},
      {CURLE_SSL_CONNECT_ERROR, unsent, HttpFault::kTls},
      {CURLE_FILESIZE_EXCEEDED, sent, HttpFault::kTooLarge},
      {CURLE_UNSUPPORTED_PROTOCOL, sent, HttpFault::kOther},
      {CURLE_URL_MALFORMAT, unsent, HttpFault::kOther},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::transfer_fault(c.code, c.state), c.fault) << curl_easy_strerror(c.code);
}

}  // namespace
}  // namespace tarnwick::platform

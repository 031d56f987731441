// The kind a failed transfer gets from libcurl's result and the transfer's state, including the
// fates a local peer cannot be made to meet on purpose (a connection that breaks before the
// request is written, a SOCKS refusal).
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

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

// OpenSSL's verdict on the certificate names the fault; a refusal without one is libcurl's own
// check of the name, which comes after OpenSSL passed the certificate ("unspecified" is what
// libcurl sets before each handshake).
TEST(TransferFault, TheResultAndOpenSslsVerdictGiveTheTlsProblem) {
  struct TestCase {
    CURLcode code;
    long verdict;
    TlsProblem problem;
  };
  const TestCase cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       TlsProblem::kUntrustedIssuer},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, TlsProblem::kUntrustedIssuer},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, TlsProblem::kSelfSigned},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, TlsProblem::kSelfSignedInChain},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE,
       TlsProblem::kIncompleteChain},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, TlsProblem::kExpired},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, TlsProblem::kNotYetValid},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, TlsProblem::kRevoked},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, TlsProblem::kNameMismatch},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, TlsProblem::kNameMismatch},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, TlsProblem::kNameMismatch},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_SIGNATURE_FAILURE, TlsProblem::kOtherVerdict},
      // No verdict to read (libcurl on another TLS library).
      {CURLE_PEER_FAILED_VERIFICATION, -1, TlsProblem::kOtherVerdict},
      {CURLE_SSL_CONNECT_ERROR, X509_V_ERR_UNSPECIFIED, TlsProblem::kHandshake},
      {CURLE_SSL_CACERT_BADFILE, X509_V_ERR_UNSPECIFIED, TlsProblem::kCaCertificates},
      {CURLE_SSL_CIPHER, X509_V_ERR_UNSPECIFIED, TlsProblem::kOther},
      {CURLE_SSL_CLIENTCERT, X509_V_OK, TlsProblem::kOther},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::tls_problem(c.code, c.verdict), c.problem)
        << curl_easy_strerror(c.code) << " " << c.verdict;
}

}  // namespace
}  // namespace tarnwick::platform

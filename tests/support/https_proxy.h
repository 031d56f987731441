// A real HTTPS proxy for tests: stunnel on 127.0.0.1 and a free port, terminating TLS with a
// certificate of the test's own CA, in front of a tinyproxy; both stopped on scope exit.
#pragma once

#include <memory>
#include <string>

#include "support/tinyproxy.h"

namespace tarnwick::testing {

class ChildProcess;
class TempDir;
struct TestCertificates;

class HttpsProxy {
 public:
  /// Starts the tinyproxy, then /usr/bin/stunnel4 in the foreground in front of it; throws
  /// std::runtime_error when either does not come up.
  HttpsProxy(const TestCertificates& certificates, TinyproxyOptions options = {});
  ~HttpsProxy();
  HttpsProxy(const HttpsProxy&) = delete;
  HttpsProxy& operator=(const HttpsProxy&) = delete;

  int port() const { return port_; }
  /// "https://127.0.0.1:<port>", with "user:password@" when BasicAuth is set.
  std::string url() const;
  /// Stops stunnel and the tinyproxy; afterwards nothing listens on either port.
  void stop();
  /// The tinyproxy's log: the requests that came through the TLS side.
  std::string log() const { return proxy_.log(); }
  /// What stunnel wrote so far: a "TLS accepted" line per handshake it completed.
  std::string tls_log();

 private:
  Tinyproxy proxy_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace tarnwick::testing

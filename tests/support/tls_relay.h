// A TLS-terminating relay on 127.0.0.1, named by that address (the certificate carries it), in
// front of a plain TCP server (a node, the stand-in service), and a CA of the test's own that
// vouches for it. No host name is involved, so no test depends on the hosts file.
#pragma once

#include <memory>
#include <string>

namespace tarnwick::testing {

/// A private CA and a server certificate it signed for an IP address (127.0.0.1 unless said),
/// made with the openssl tool in `folder`; PEM files.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

/// Makes the three files in `folder`; throws with openssl's output when it fails.
TestCertificates make_test_certificates(const std::string& folder, const std::string& address = "127.0.0.1");

/// Listens on 127.0.0.1 and a free port until destroyed; each TLS connection it accepts is
/// carried over one TCP connection of its own to 127.0.0.1:`upstream_port`.
class TlsRelay {
 public:
  TlsRelay(int upstream_port, const TestCertificates& certificates);
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  /// "https://127.0.0.1:<port>".
  std::string url() const;
  /// How many TLS handshakes have completed so far.
  int handshakes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing

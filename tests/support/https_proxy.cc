#include "support/https_proxy.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/tls_relay.h"

namespace tarnwick::testing {

HttpsProxy::HttpsProxy(const TestCertificates& certificates, TinyproxyOptions options)
    : proxy_(std::move(options)), dir_(std::make_unique<TempDir>()) {
  // The port is only known to be free a moment before stunnel binds it; try a few. stunnel
  // logs to its standard error in the foreground, and "pid =" keeps it from writing a pid file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    const std::string conf = dir_->write(
        "stunnel.conf", "foreground = yes\npid =\ndebug = info\n[proxy]\naccept = 127.0.0.1:" +
                            std::to_string(port_) + "\nconnect = 127.0.0.1:" + std::to_string(proxy_.port()) +
                            "\ncert = " + certificates.cert_file + "\nkey = " + certificates.key_file + "\n");
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/stunnel4", conf});
    if (process_->wait_for_output("Accepting new connections", std::chrono::seconds(30))) return;
    process_->stop();
  }
  throw std::runtime_error("stunnel did not start: " + process_->output());
}

HttpsProxy::~HttpsProxy() { stop(); }

void HttpsProxy::stop() {
  if (process_) process_->stop();
  proxy_.stop();
}

std::string HttpsProxy::url() const {
  // The tinyproxy's URL with stunnel's port and scheme: the same user information, if any.
  std::string url = proxy_.url();
  url.replace(url.rfind(':') + 1, std::string::npos, std::to_string(port_));
  return "https" + url.substr(std::string("http").size());
}

std::string HttpsProxy::tls_log() { return process_->output(); }

}  // namespace tarnwick::testing

// A real HTTP proxy for tests: tinyproxy on 127.0.0.1 and a free port, with its own config,
// log and temporary folder, stopped on scope exit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

class ChildProcess;
class TempDir;

struct TinyproxyOptions {
  /// User name and password that clients must give (tinyproxy's BasicAuth).
  std::optional<std::pair<std::string, std::string>> basic_auth;
  /// Ports that CONNECT may reach; empty allows every port.
  std::vector<int> connect_ports;
};

class Tinyproxy {
 public:
  /// Starts /usr/bin/tinyproxy in the foreground; throws std::runtime_error when it does not
  /// come up.
  explicit Tinyproxy(TinyproxyOptions options = {});
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>", with "user:password@" when BasicAuth is set.
  std::string url() const;
  /// Stops the proxy (SIGTERM, then waits); afterwards nothing listens on its port.
  void stop();
  /// Tinyproxy's own log file as written so far.
  std::string log() const;

 private:
  TinyproxyOptions options_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace tarnwick::testing

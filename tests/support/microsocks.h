// A real SOCKS5 proxy for tests: microsocks on 127.0.0.1 and a free port, stopped on scope exit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick::testing {

class ChildProcess;

class Microsocks {
 public:
  /// Starts /usr/bin/microsocks, with a user name and password that clients must give when
  /// `auth` is set; throws std::runtime_error when it does not come up.
  explicit Microsocks(std::optional<std::pair<std::string, std::string>> auth = std::nullopt);
  ~Microsocks();
  Microsocks(const Microsocks&) = delete;
  Microsocks& operator=(const Microsocks&) = delete;

  int port() const { return port_; }
  /// "<scheme>://127.0.0.1:<port>" ("socks5" or "socks5h"), with "user:password@" when set.
  std::string url(const std::string& scheme = "socks5") const;
  /// Stops the proxy; afterwards nothing listens on its port.
  void stop();
  /// What microsocks wrote so far: a "connected to host:port" line per relayed connection.
  std::string log();

 private:
  std::optional<std::pair<std::string, std::string>> auth_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace tarnwick::testing

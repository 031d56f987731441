/*
 * Writes a tinyproxy configuration into a temporary folder, starts the proxy on a loopback port
 * and returns from the constructor only once it accepts connections. The log file serves both as
 * the start-up signal and as what log() hands to tests.
 */
#include "support/tinyproxy.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

std::string config_text(const TinyproxyOptions& options, int port, const std::string& log_path) {
  std::string text = "Port " + std::to_string(port) +
                     "\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\nLogLevel Info\nLogFile \"" + log_path +
                     "\"\n";
  if (options.basic_auth) {
    text += "BasicAuth " + options.basic_auth->first + " " + options.basic_auth->second + "\n";
  }
  for (int connect_port : options.connect_ports) text += "ConnectPort " + std::to_string(connect_port) + "\n";
  return text;
}

}  // namespace

Tinyproxy::Tinyproxy(TinyproxyOptions options)
    : options_(std::move(options)), dir_(std::make_unique<TempDir>()) {
  // The port is only known to be free a moment before tinyproxy binds it; try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    // Written anew on each attempt, since the port changes.
    const std::string conf =
        dir_->write("tinyproxy.conf", config_text(options_, port_, dir_->path() + "/tinyproxy.log"));
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", conf});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends early when the process exits, as it does if the port was taken, so the next attempt
    // need not wait out the 30 seconds.
    while (process_->running() && std::chrono::steady_clock::now() < deadline) {
      if (log().find("Accepting connections") != std::string::npos && wait_for_port(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends a proxy that is still running but not ready before another port is tried.
    process_->stop();
  }
  throw std::runtime_error("tinyproxy did not start: " + log());
}

Tinyproxy::~Tinyproxy() { stop(); }

void Tinyproxy::stop() {
  if (process_) process_->stop();
}

std::string Tinyproxy::url() const {
  std::string auth;
  if (options_.basic_auth) auth = options_.basic_auth->first + ":" + options_.basic_auth->second + "@";
  return "http://" + auth + "127.0.0.1:" + std::to_string(port_);
}

std::string Tinyproxy::log() const {
  try {
    return dir_->read("tinyproxy.log");
  } catch (const std::exception&) {
    // The constructor polls before tinyproxy has created its log, so an unreadable file counts as
    // empty.
    return {};
  }
}

}  // namespace tarnwick::testing

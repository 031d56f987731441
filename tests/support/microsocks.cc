/*
 * Runs microsocks as a child process and hands out the URL and log a test needs. The constructor
 * returns only once the port answers, so port_, auth_ and process_ are set before url() or log()
 * can be called.
 */
#include "support/microsocks.h"

#include <stdexcept>
#include <vector>

#include "support/child_process.h"

namespace tarnwick::testing {

Microsocks::Microsocks(std::optional<std::pair<std::string, std::string>> auth) : auth_(std::move(auth)) {
  // The port is only known to be free a moment before microsocks binds it; try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    std::vector<std::string> argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (auth_) argv.insert(argv.end(), {"-u", auth_->first, "-P", auth_->second});
    process_ = std::make_unique<ChildProcess>(argv);
    // An open port alone is not proof: another process may have taken it first, so the child must
    // also still be running.
    if (wait_for_port(port_, std::chrono::seconds(10)) && process_->running()) return;
    process_->stop();
  }
  // process_ still holds the last attempt here, so the message carries that attempt's output.
  throw std::runtime_error("microsocks did not start: " + process_->output());
}

Microsocks::~Microsocks() { stop(); }

void Microsocks::stop() {
  if (process_) process_->stop();
}

std::string Microsocks::url(const std::string& scheme) const {
  const std::string user = auth_ ? auth_->first + ":" + auth_->second + "@" : "";
  return scheme + "://" + user + "127.0.0.1:" + std::to_string(port_);
}

std::string Microsocks::log() { return process_->output(); }

}  // namespace tarnwick::testing

// The IP-echo probe's findings within one pass over the wallets, by proxy line.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "net/request_options.h"

namespace tarnwick {

/// What the second proxy probe (the IP-echo service) found of each proxy line in the current
/// pass: asked once per line per pass, however many calls and wallets go through the line,
/// since the echo service is a third party's that many wallets would otherwise hit on every
/// call while the points service is down. Shared by the wallets of a run; one mutex, held for
/// one look-up or change.
class EchoProbes {
 public:
  /// A new pass: every line is probed again.
  void start_pass();
  /// What the probe found of `proxy` in this pass (nothing inside: it passed); nothing when
  /// it was not probed yet.
  std::optional<std::optional<ProxyFault>> found(const std::string& proxy) const;
  void note(const std::string& proxy, const std::optional<ProxyFault>& fault);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<ProxyFault>> found_;
};

}  // namespace tarnwick

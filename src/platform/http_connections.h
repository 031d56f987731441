// Kept-alive connections, TLS sessions and DNS answers shared by HTTP clients across calls.
#pragma once

#include <memory>

namespace tarnwick::platform {

namespace detail {
struct CurlSession;
struct CachedHandles;
}  // namespace detail

/// What every HttpClient made with it shares: idle kept-alive connections (one is picked
/// only for a request to the same scheme, host and port through the same proxy, so each
/// endpoint-and-proxy pair keeps its own), TLS sessions and DNS answers. A connection the peer
/// has closed is dropped and a new one opened; one idle for about two minutes is not reused.
/// Clients must not outlive it. For one thread.
class ConnectionCache {
 public:
  ConnectionCache();
  /// Closes the idle connections.
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  /// The session an earlier client gave back, its options set, so that a client opened per
  /// transaction does not make and tear down its handles every time; null when none is kept.
  std::unique_ptr<detail::CurlSession> take_session();
  /// Keeps a client's idle session for the next client, or ends it when one is kept already.
  void keep_session(std::unique_ptr<detail::CurlSession> session);

 private:
  friend struct detail::CachedHandles;
  std::unique_ptr<detail::CachedHandles> handles_;
};

}  // namespace tarnwick::platform

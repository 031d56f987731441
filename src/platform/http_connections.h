// Kept-alive connections, TLS sessions and DNS answers shared by HTTP clients across calls.
#pragma once

namespace tarnwick::platform {

/// What every HttpClient made with it shares: idle kept-alive connections (libcurl picks one
/// only for a request to the same scheme, host and port through the same proxy, so each
/// endpoint-and-proxy pair keeps its own), TLS sessions and DNS answers. A connection the peer
/// has closed is dropped and a new one opened; one idle for about two minutes is not reused.
/// libcurl is loaded by the first request that uses the cache, not by making it. Clients must
/// not outlive it. For one thread.
class ConnectionCache {
 public:
  ConnectionCache() = default;
  /// Closes the idle connections.
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  /// The libcurl share handle (a CURLSH*), made on the first call. Throws HttpError when
  /// libcurl cannot make or set it up.
  void* share_handle();

 private:
  void* share_ = nullptr;
};

}  // namespace tarnwick::platform

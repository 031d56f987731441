// Kept-alive connections, TLS sessions and DNS answers shared by HTTP clients across calls.
#pragma once

#include <memory>

namespace tarnwick::platform {

namespace detail {
class PlainConnections;
}

/// What every HttpClient made with it shares: idle kept-alive connections (one is picked
/// only for a request to the same scheme, host and port through the same proxy, so each
/// endpoint-and-proxy pair keeps its own), TLS sessions and DNS answers. A connection the peer
/// has closed is dropped and a new one opened; one idle for about two minutes is not reused.
/// libcurl is loaded by the first request that needs it, not by making the cache. Clients must
/// not outlive it. For one thread.
class ConnectionCache {
 public:
  ConnectionCache();
  /// Closes the idle connections.
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  /// The libcurl share handle (a CURLSH*), made on the first call. Throws HttpError when
  /// libcurl cannot make or set it up.
  void* share_handle();

  /// The idle sockets of the calls that go without libcurl (plain HTTP to a numeric address).
  detail::PlainConnections& plain_connections();

  /// A multi and easy handle pair (CURLM*, CURL*) that an earlier client gave back, so that a
  /// client opened per transaction does not make and tear down its handles every time; false
  /// when none is kept.
  bool take_handles(void*& multi, void*& easy);
  /// Keeps a client's idle handles for the next client; false when a pair is kept already,
  /// and then the caller cleans its own up.
  bool keep_handles(void* multi, void* easy);

 private:
  std::unique_ptr<detail::PlainConnections> plain_;
  void* share_ = nullptr;
  void* spare_multi_ = nullptr;
  void* spare_easy_ = nullptr;
};

}  // namespace tarnwick::platform

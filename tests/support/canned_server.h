// A raw HTTP peer on the loopback address that answers every request with bytes the test gives,
// or meets it the way a failing peer would: it holds the request unanswered, closes after
// reading it, resets the connection. Its own socket code, so that each fate is a real one.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

/// Answers every request on 127.0.0.1 with `reply`, then keeps the connection or closes it.
/// Records each request's bytes and which connection it came on.
class CannedServer {
 public:
  /// On 127.0.0.1, or on ::1 with `ipv6`; throws when it cannot listen there.
  CannedServer(std::string reply, bool close_after, bool ipv6 = false);
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  int port() const { return port_; }
  struct Request {
    std::string bytes;
    int connection = 0;
  };
  std::vector<Request> requests();
  /// How the server treats each connection from now on.
  enum class Conduct {
    kAnswer,             // answers every request with the reply
    kAnswerFirstOnly,    // answers the first request; reads the second whole, then closes unanswered
    kHold,               // reads every request and never answers
    kCloseAfterReading,  // reads the request whole, then closes unanswered
    kCloseUnread,        // waits until the request has come, then closes without reading it (a reset)
    kGreet,              // writes the reply as soon as the connection is made, before reading
  };
  void behave(Conduct conduct) { conduct_ = conduct; }
  /// From now on every connection's first request is answered and its second read whole and
  /// left unanswered, the connection closed: a peer that took a request and then went away.
  void answer_first_only() { behave(Conduct::kAnswerFirstOnly); }
  /// From now on a CONNECT request (a client asking this server, as a proxy, for a tunnel) is
  /// answered with `reply` instead: a proxy that forwards plain requests but refuses tunnels.
  void answer_tunnels_with(std::string reply);

 private:
  void serve(int fd, int connection);
  void run();

  std::string reply_;
  std::string tunnel_reply_;  // empty: a CONNECT is answered as any request (guarded by mutex_)
  bool close_after_;
  std::atomic<Conduct> conduct_ = Conduct::kAnswer;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace tarnwick::testing

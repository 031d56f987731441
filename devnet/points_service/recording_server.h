// An httplib server that also keeps each request's head exactly as it came off the wire, so
// the log can show header names in their order and spelling.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

namespace points_standin {

/// Plain-HTTP server whose handlers can ask for the raw head of the request they serve.
class RecordingServer : public httplib::Server {
 public:
  /// The request line and header lines (up to the blank line) of the request that the calling
  /// handler thread serves; nullopt outside a RecordingServer connection (the TLS server).
  static std::optional<std::string> current_head();
  /// True when the client of the calling handler thread's connection has gone away.
  static bool current_client_gone();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool wait_for_next_request(socket_t sock) const;
};

}  // namespace points_standin

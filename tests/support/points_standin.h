// The stand-in points service (devnet/points_service) as a test peer: started on a free port,
// switched and inspected through its /__ controls, stopped on scope exit.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

class ChildProcess;

/// A running points_standin. Its controls are called with plain libcurl, not with the
/// program's HTTP client, so they stay trustworthy in tests of that client.
class PointsStandin {
 public:
  /// Starts it with extra flags (e.g. {"--period-s", "0"}); with "--tls-cert"/"--tls-key" it
  /// serves HTTPS. Throws std::runtime_error when it does not come up.
  explicit PointsStandin(std::vector<std::string> flags = {});
  ~PointsStandin();
  PointsStandin(const PointsStandin&) = delete;
  PointsStandin& operator=(const PointsStandin&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>" ("https://..." when serving TLS), without a final slash.
  std::string base_url() const;
  /// POST /__control?<query> (e.g. "reset", "status=500&body=html"); throws when refused.
  void control(const std::string& query);
  /// The exact body of the status / check-in answer for `address` (empty: back to normal).
  void preset_status(const std::string& address, const std::string& json);
  void preset_checkin(const std::string& address, const std::string& json);
  /// Every request seen so far: [{method, path, query, headers: [[n, v]...], body, remote_port}].
  /// Safe to call from another thread.
  nlohmann::ordered_json requests() const;
  void clear_requests();
  /// Stops it with SIGTERM and returns the wait status; the destructor does it too.
  int stop();

 private:
  std::string control_call(const std::string& method, const std::string& path_and_query,
                           const std::string& body = {}) const;
  std::unique_ptr<ChildProcess> process_;
  bool tls_ = false;
  int port_ = 0;
};

/// A throwaway self-signed certificate for 127.0.0.1 and its key, as PEM files.
struct TlsFiles {
  std::string cert;
  std::string key;
};

/// Writes TlsFiles into the folder `dir` with the openssl command; nullopt when it is missing.
/// Throws std::runtime_error when openssl fails.
std::optional<TlsFiles> make_self_signed_certificate(const std::string& dir);

/// Header values named `name` (compared without regard to case) in one logged request.
std::vector<std::string> header_values(const nlohmann::ordered_json& request, const std::string& name);

}  // namespace tarnwick::testing

// The stand-in's whole state: wallets' check-ins, preset answers, fault switches, request log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace points_standin {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

/// The service's routes that fault switches act on.
enum class Route { kStatus, kCheckin, kHealth, kIp };

/// One answer to send. `hang` holds the connection open without answering until shutdown (or
/// until the client goes away); `huge_size` > 0 streams a body of that many bytes instead.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool hang = false;
  std::size_t huge_size = 0;
};

/// What a route does when a switch says so: an HTTP status and/or a body mode.
struct RouteFault {
  std::optional<int> status;
  std::optional<std::string> body;  // html|array|text|number|null|empty|error|huge|none|hang
};

/// Fault switches and the check-in period; settable at start and at run time.
struct Settings {
  long period_s = 86400;
  RouteFault both;  // the two check-in routes, unless their own switch says otherwise
  RouteFault status_route;
  RouteFault checkin_route;
  RouteFault health;
  RouteFault ip;
};

/// Sets one switch ("status", "checkin_body", "period_s", ...). Returns an error text or "".
std::string apply_setting(Settings& settings, const std::string& key, const std::string& value);

/// Thread-safe state shared by all connections.
class PointsBook {
 public:
  explicit PointsBook(Settings start) : start_(start), settings_(std::move(start)) {}

  /// Applies "key=value" switches; "reset" first restores the start state. Error text or "".
  std::string control(const std::vector<std::pair<std::string, std::string>>& params);
  /// Sets (or with an empty body removes) the exact status / check-in answer for `address`.
  void preset(Route route, const std::string& address, const std::string& body);

  Answer status(const std::string& address);
  Answer checkin(const std::string& address);
  Answer health();
  Answer ip(const std::string& remote_addr);

  /// Appends one seen request to the log.
  void record(Json request);
  /// The log as a JSON array, and emptying it.
  Json requests();
  void clear_requests();

  /// Wakes every hanging answer and makes them give up; called at shutdown.
  void stop();
  /// Waits up to `slice`; true once stop() was called.
  bool wait_stopped(std::chrono::milliseconds slice);

 private:
  struct Wallet {
    std::optional<Clock::time_point> last;
    long streak = 0;
    long total_points = 0;
  };
  bool can_check_in(const Wallet& wallet, Clock::time_point now) const;
  Answer faulted(Route route, Answer normal) const;

  const Settings start_;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  Settings settings_;
  std::map<std::string, Wallet> wallets_;
  std::map<std::string, std::string> status_presets_;
  std::map<std::string, std::string> checkin_presets_;
  Json log_ = Json::array();
};

}  // namespace points_standin

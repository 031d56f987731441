/*
 * Works out what each route of the check-in service answers and keeps the state behind those
 * answers. A route method takes the mutex, builds its normal answer from a preset or from the
 * wallet records, and hands it to faulted, which lays the active switches over it. Switches arrive
 * as text through apply_setting, which checks them before they are stored, so later code can rely
 * on valid values. The private helpers can_check_in and faulted take no lock themselves: their
 * caller must already hold the mutex, which is not recursive.
 */
#include "points_book.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace points_standin {
namespace {

constexpr long kPointsPerCheckin = 10;
// 67,108,864 bytes. The answer carries this only as a count in huge_size, so no string of that
// size is built here.
constexpr std::size_t kHugeBody = 64u * 1024 * 1024;

// Must list the same names that body_mode_answer handles: its last branch treats whatever it does
// not recognise as a hang, so a name added only here would leave clients waiting.
const std::set<std::string>& body_modes() {
  static const std::set<std::string> modes = {"html",  "array", "text", "number", "null",
                                              "empty", "error", "huge", "none",   "hang"};
  return modes;
}

// UTC text with milliseconds: 1700000000123 ms after the epoch splits into 1700000000 s and 123 ms
// and gives 2023-11-14T22:13:20.123Z.
std::string iso_text(Clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char with_ms[48];
  std::snprintf(with_ms, sizeof with_ms, "%s.%03dZ", text, static_cast<int>(ms.count() % 1000));
  return with_ms;
}

// The body that a body mode stands for; `huge`, `none` and `hang` change the answer's form.
Answer body_mode_answer(const std::string& mode, Answer answer) {
  // Set first for the modes below; html alone replaces it. The status is left as it came in, since
  // faulted decides that separately.
  answer.content_type = "application/json";
  if (mode == "html") {
    answer.content_type = "text/html";
    answer.body =
        "<!DOCTYPE html><html><head><title>Bad Gateway</title></head>"
        "<body><h1>502 Bad Gateway</h1></body></html>";
  } else if (mode == "array") {
    answer.body = R"([{"canCheckIn":true,"success":true}])";
  } else if (mode == "text") {
    answer.body = R"("checked in")";
  } else if (mode == "number") {
    answer.body = "42";
  } else if (mode == "null") {
    answer.body = "null";
  } else if (mode == "empty") {
    answer.body.clear();
  } else if (mode == "error") {
    answer.body = R"({"error":"rate limited"})";
  } else if (mode == "huge") {
    answer.huge_size = kHugeBody;
  } else {
    answer.hang = true;  // none, hang
  }
  return answer;
}

std::string set_status(std::optional<int>& slot, const std::string& value) {
  if (value.empty() || value == "off") {
    slot.reset();
    return "";
  }
  try {
    std::size_t used = 0;
    const int code = std::stoi(value, &used);
    // stoi stops at the first character that is no digit, so "503x" parses as 503 with used 3 of 4
    // and is refused here. Text without a number, or one too large for int, throws and ends in the
    // catch.
    if (used != value.size() || code < 100 || code > 599) return "bad status: " + value;
    slot = code;
    return "";
  } catch (const std::exception&) {
    return "bad status: " + value;
  }
}

std::string set_body(std::optional<std::string>& slot, const std::string& value) {
  if (value.empty() || value == "off") {
    slot.reset();
    return "";
  }
  if (body_modes().count(value) == 0) return "bad body mode: " + value;
  slot = value;
  return "";
}

}  // namespace

std::string apply_setting(Settings& settings, const std::string& key, const std::string& value) {
  // Handled before the split below, which would cut this key into "period" and "s". A period of 0
  // is accepted and lets a wallet check in every time.
  if (key == "period_s") {
    try {
      std::size_t used = 0;
      const long period = std::stol(value, &used);
      if (used != value.size() || period < 0) return "bad period_s: " + value;
      settings.period_s = period;
      return "";
    } catch (const std::exception&) {
      return "bad period_s: " + value;
    }
  }
  // The last underscore parts route from field: "checkin_body" gives "checkin" and "body", while
  // plain "status" has no prefix and goes to the switches shared by both check-in routes.
  const std::size_t cut = key.rfind('_');
  const std::string prefix = cut == std::string::npos ? "" : key.substr(0, cut);
  const std::string what = cut == std::string::npos ? key : key.substr(cut + 1);
  RouteFault* fault = prefix.empty()        ? &settings.both
                      : prefix == "status"  ? &settings.status_route
                      : prefix == "checkin" ? &settings.checkin_route
                      : prefix == "health"  ? &settings.health
                      : prefix == "ip"      ? &settings.ip
                                            : nullptr;
  if (fault != nullptr && what == "status") return set_status(fault->status, value);
  if (fault != nullptr && what == "body") return set_body(fault->body, value);
  return "unknown switch: " + key;
}

std::string PointsBook::control(const std::vector<std::pair<std::string, std::string>>& params) {
  std::lock_guard lock(mutex_);
  // A reset counts wherever it stands in the list, and its value is ignored; the other switches
  // then apply on top of the start settings.
  const bool reset =
      std::any_of(params.begin(), params.end(), [](const auto& p) { return p.first == "reset"; });
  // All or nothing: a bad switch leaves the state as it was.
  Settings next = reset ? start_ : settings_;
  for (const auto& [key, value] : params) {
    if (key == "reset") continue;
    std::string error = apply_setting(next, key, value);
    if (!error.empty()) return error;
  }
  // Reached only when every switch was accepted, so a refused request clears no wallets, presets
  // or log either.
  settings_ = next;
  if (reset) {
    wallets_.clear();
    status_presets_.clear();
    checkin_presets_.clear();
    log_ = Json::array();
  }
  return "";
}

void PointsBook::preset(Route route, const std::string& address, const std::string& body) {
  std::lock_guard lock(mutex_);
  auto& presets = route == Route::kStatus ? status_presets_ : checkin_presets_;
  if (body.empty()) {
    presets.erase(address);
  } else {
    presets[address] = body;
  }
}

bool PointsBook::can_check_in(const Wallet& wallet, Clock::time_point now) const {
  // The end of the period is included: with 86400 s, a wallet may check in again exactly 86400 s
  // after its last time. One that never checked in always may.
  return !wallet.last || now - *wallet.last >= std::chrono::seconds(settings_.period_s);
}

Answer PointsBook::faulted(Route route, Answer normal) const {
  const RouteFault* own = route == Route::kStatus    ? &settings_.status_route
                          : route == Route::kCheckin ? &settings_.checkin_route
                          : route == Route::kHealth  ? &settings_.health
                                                     : &settings_.ip;
  const bool checkin_routes = route == Route::kStatus || route == Route::kCheckin;
  std::optional<int> status = own->status;
  std::optional<std::string> body = own->body;
  // Status and body fall back independently. With checkin_status 503 and a shared body of html, a
  // check-in answers 503 with the HTML page.
  if (checkin_routes && !status) status = settings_.both.status;
  if (checkin_routes && !body) body = settings_.both.body;
  if (body) normal = body_mode_answer(*body, std::move(normal));
  if (status) normal.status = *status;
  return normal;
}

Answer PointsBook::status(const std::string& address) {
  std::lock_guard lock(mutex_);
  Answer answer;
  // A preset still passes through faulted, so an active switch wins over it.
  if (auto preset = status_presets_.find(address); preset != status_presets_.end()) {
    answer.body = preset->second;
    return faulted(Route::kStatus, std::move(answer));
  }
  const Wallet& wallet = wallets_[address];
  const auto now = Clock::now();
  Json body;
  body["canCheckIn"] = can_check_in(wallet, now);
  body["lastCheckIn"] = wallet.last ? Json(iso_text(*wallet.last)) : Json(nullptr);
  // Computed from the current period, so changing period_s at run time also moves the next time of
  // wallets that checked in earlier.
  body["nextCheckIn"] =
      wallet.last ? Json(iso_text(*wallet.last + std::chrono::seconds(settings_.period_s))) : Json(nullptr);
  body["streak"] = wallet.streak;
  body["totalPoints"] = wallet.total_points;
  answer.body = body.dump();
  return faulted(Route::kStatus, std::move(answer));
}

Answer PointsBook::checkin(const std::string& address) {
  std::lock_guard lock(mutex_);
  Answer answer;
  // Looked up before any wallet is touched, because a body mode must leave the state alone. A
  // status switch does not count here: with status 500 the client sees a failure, yet the wallet
  // still gains its 10 points.
  const bool body_faulted = settings_.checkin_route.body || settings_.both.body;
  if (auto preset = checkin_presets_.find(address); preset != checkin_presets_.end()) {
    answer.body = preset->second;
  } else if (!body_faulted) {
    Wallet& wallet = wallets_[address];
    const auto now = Clock::now();
    Json body;
    // Test and update happen under one lock, so two simultaneous requests for an address cannot
    // both pass on the same old time.
    if (can_check_in(wallet, now)) {
      wallet.last = now;
      wallet.streak += 1;
      wallet.total_points += kPointsPerCheckin;
      body["success"] = true;
      body["pointsAwarded"] = kPointsPerCheckin;
      body["totalPoints"] = wallet.total_points;
      body["streak"] = wallet.streak;
    } else {
      body["success"] = false;
      body["message"] = "already checked in";
    }
    answer.body = body.dump();
  }
  return faulted(Route::kCheckin, std::move(answer));
}

Answer PointsBook::health() {
  std::lock_guard lock(mutex_);
  Answer answer;
  answer.body = R"({"status":"ok"})";
  return faulted(Route::kHealth, std::move(answer));
}

Answer PointsBook::ip(const std::string& remote_addr) {
  std::lock_guard lock(mutex_);
  Answer answer;
  answer.body = Json{{"ip", remote_addr}}.dump();
  return faulted(Route::kIp, std::move(answer));
}

void PointsBook::record(Json request) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(request));
}

Json PointsBook::requests() {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can use it while other threads go on
  // recording.
  return log_;
}

void PointsBook::clear_requests() {
  std::lock_guard lock(mutex_);
  log_ = Json::array();
}

void PointsBook::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter cannot miss the wake-up between testing the flag and
    // going to sleep. No method sets it back, not even a reset.
    stopped_ = true;
  }
  stopped_cv_.notify_all();
}

bool PointsBook::wait_stopped(std::chrono::milliseconds slice) {
  std::unique_lock lock(mutex_);
  // The predicate ignores spurious wake-ups and returns true at once if stop came before the wait;
  // false means the slice ran out.
  return stopped_cv_.wait_for(lock, slice, [this] { return stopped_; });
}

}  // namespace points_standin

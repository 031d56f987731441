// The stand-in points service itself: its check-in rules, presets and fault switches are what
// the check-in tests rely on, so they are pinned down here.
#include "support/points_standin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/http.h"

namespace tarnwick::testing {
namespace {

using platform::HttpClient;
using platform::HttpError;
using platform::HttpOptions;
using platform::HttpResponse;
using Json = nlohmann::ordered_json;

class PointsStandinTest : public ::testing::Test {
 protected:
  // The address goes into the URL unescaped, so a test can send percent sequences and check how
  // they arrive.
  HttpResponse status(const std::string& address) {
    return client_.get(standin_.base_url() + "/checkin/status/simple?wallet_address=" + address, {}, {});
  }
  HttpResponse checkin(const std::string& address) {
    return client_.post(standin_.base_url() + "/checkin/simple?wallet_address=" + address, {}, {});
  }

  // Started with one switch set, to show that start flags work and that reset returns to them.
  PointsStandin standin_{{"--ip-status", "403"}};
  HttpClient client_;
};

TEST_F(PointsStandinTest, OneCheckInPerPeriodEachAddressOnItsOwn) {
  EXPECT_EQ(status("0xaa").body,
            R"({"canCheckIn":true,"lastCheckIn":null,"nextCheckIn":null,"streak":0,"totalPoints":0})");
  EXPECT_EQ(checkin("0xaa").body, R"({"success":true,"pointsAwarded":10,"totalPoints":10,"streak":1})");
  const Json after = Json::parse(status("0xaa").body);
  EXPECT_EQ(after["canCheckIn"], false);
  EXPECT_TRUE(after["lastCheckIn"].is_string() && after["nextCheckIn"].is_string()) << after.dump();
  // This compares the times as text, which follows their order in time only while both share one
  // layout with the largest unit first.
  EXPECT_LT(after["lastCheckIn"].get<std::string>(), after["nextCheckIn"].get<std::string>());
  EXPECT_EQ(checkin("0xaa").body, R"({"success":false,"message":"already checked in"})");
  EXPECT_EQ(checkin("0xbb").body, R"({"success":true,"pointsAwarded":10,"totalPoints":10,"streak":1})");

  // A period of zero seconds makes the next check-in due at once and keeps the wallet's record:
  // 0xaa goes from 10 points and streak 1 to 20 and 2. The refused attempt above therefore added
  // nothing.
  standin_.control("period_s=0");
  EXPECT_EQ(checkin("0xaa").body, R"({"success":true,"pointsAwarded":10,"totalPoints":20,"streak":2})");
  // Reset forgets the wallets as well as the switches, so the streak of 2 is gone.
  standin_.control("reset");
  EXPECT_EQ(Json::parse(status("0xaa").body)["streak"], 0);
}

TEST_F(PointsStandinTest, PresetAnswersAreSentByteForByte) {
  // The wrong types and number forms are deliberate: parsing and writing this again would turn
  // 1.5e2 into 150.0, so the exact comparison shows that the text is passed through untouched.
  const std::string odd_status =
      R"({"canCheckIn":"false","nextCheckIn":true,"streak":4.0,"totalPoints":1.5e2})";
  const std::string odd_checkin = R"({"success":1,"totalPoints":"160"})";
  standin_.preset_status("0xaa", odd_status);
  standin_.preset_checkin("0xaa", odd_checkin);
  EXPECT_EQ(status("0xaa").body, odd_status);
  EXPECT_EQ(checkin("0xaa").body, odd_checkin);
  EXPECT_EQ(Json::parse(status("0xbb").body)["canCheckIn"], true);  // other addresses unchanged
  standin_.preset_status("0xaa", "");
  // True although a check-in for 0xaa was answered above: a preset answer records no check-in.
  EXPECT_EQ(Json::parse(status("0xaa").body)["canCheckIn"], true);
}

TEST_F(PointsStandinTest, SwitchesActOnTheirRoutesOnly) {
  struct TestCase {
    const char* control;
    long status_code;
    const char* status_body;  // nullptr: the normal answer
    long checkin_code;
    const char* checkin_body;
  };
  // A switch without a prefix acts on both routes, and a prefixed one overrides it on its own
  // route: "body=text&checkin_body=number" gives text for the status and 42 for the check-in. A
  // code switch alone leaves the normal body in place, as "status=500" shows.
  const TestCase cases[] = {
      {"status=500", 500, nullptr, 500, nullptr},
      {"status_status=429&status_body=error", 429, R"({"error":"rate limited"})", 200, nullptr},
      {"body=array", 200, R"([{"canCheckIn":true,"success":true}])", 200,
       R"([{"canCheckIn":true,"success":true}])"},
      {"body=text&checkin_body=number", 200, R"("checked in")", 200, "42"},
      {"body=null&checkin_status=503", 200, "null", 503, "null"},
      {"status_body=empty", 200, "", 200, nullptr},
  };
  for (const auto& c : cases) {
    // The reset has to come first in the string. Without it a check-in recorded by an earlier case
    // would still count, and the next case expecting a normal success would be refused.
    standin_.control(std::string("reset&") + c.control);
    // Asked before the check-in, because a normal check-in turns canCheckIn to false.
    const HttpResponse s = status("0xaa");
    const HttpResponse k = checkin("0xaa");
    EXPECT_EQ(s.status, c.status_code) << c.control;
    EXPECT_EQ(k.status, c.checkin_code) << c.control;
    if (c.status_body) {
      EXPECT_EQ(s.body, c.status_body) << c.control;
    } else {
      EXPECT_EQ(Json::parse(s.body)["canCheckIn"], true) << c.control;
    }
    if (c.checkin_body) {
      EXPECT_EQ(k.body, c.checkin_body) << c.control;
    } else {
      EXPECT_EQ(Json::parse(k.body)["success"], true) << c.control;
    }
  }
  standin_.control("reset&checkin_body=html");
  // With position 0, rfind can match only at the start, so this is a prefix test.
  EXPECT_EQ(checkin("0xaa").body.rfind("<!DOCTYPE html>", 0), 0u);
  // An answer in a body mode leaves the wallet as it was.
  EXPECT_EQ(Json::parse(status("0xaa").body)["canCheckIn"], true);
}

TEST_F(PointsStandinTest, HealthAndIpSwitchesAndStartFlags) {
  const std::string base = standin_.base_url();
  EXPECT_EQ(client_.get(base + "/ip?format=json", {}, {}).status, 403);  // from the start flag
  // "off" lifts the 403 given at the start, but only until the next reset.
  standin_.control("health_status=502&ip_status=off");
  EXPECT_EQ(client_.get(base + "/health", {}, {}).status, 502);
  EXPECT_EQ(client_.get(base + "/ip?format=json", {}, {}).body, R"({"ip":"127.0.0.1"})");
  standin_.control("reset");
  EXPECT_EQ(client_.get(base + "/health", {}, {}).status, 200);
  // Back to 403 and not to 200: reset restores the start flags, not the built-in defaults.
  EXPECT_EQ(client_.get(base + "/ip?format=json", {}, {}).status, 403);
}

TEST_F(PointsStandinTest, BadSwitchIsRefusedAndChangesNothing) {
  // The first string puts a valid switch before an unknown one. If switches were applied one by
  // one, status=500 would stay in force and the check after the loop would see it.
  for (const char* bad : {"status=500&bogus=1", "body=xml", "status=99", "period_s=-1"}) {
    EXPECT_THROW(standin_.control(bad), std::runtime_error) << bad;
  }
  EXPECT_EQ(status("0xaa").status, 200);
}

TEST_F(PointsStandinTest, LogsRequestsWithRawQueryAndSkipsControls) {
  status("0xAbC%2B");
  client_.get(standin_.base_url() + "//health", {}, {});
  // Only the two calls above are counted, so reading the log adds no entry to it.
  const Json seen = standin_.requests();
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  EXPECT_EQ(seen[0]["query"], "wallet_address=0xAbC%2B");
  EXPECT_EQ(seen[1]["path"], "//health");
  standin_.clear_requests();
  EXPECT_TRUE(standin_.requests().empty());
}

// Does not use the fixture, since it needs other start flags and stops the service itself.
TEST(PointsStandinShutdownTest, HangingAnswerDoesNotHoldUpShutdown) {
  PointsStandin standin({"--body", "hang"});
  auto call = std::async(std::launch::async, [url = standin.base_url()] {
    HttpClient client;
    HttpOptions options;
    // Far longer than a shutdown should take, so a call that ends early was ended by the stop and
    // not by its own timeout.
    options.timeout_s = 120;
    try {
      return client.get(url + "/checkin/status/simple?wallet_address=0xaa", {}, options).status;
    } catch (const HttpError&) {
      // The long literal matches the type of the status: a lambda with a deduced return type needs
      // the same type from each return.
      return -1L;
    }
  });
  while (standin.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above has seen the request in the log, so the stop meets a call that is really being
  // held.
  const int wait_status = standin.stop();
  // The exit code has a meaning only after a normal exit, so a service killed by a signal fails
  // here too.
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
  EXPECT_NE(call.get(), 200);  // the held call ended with the service, without an answer
}

}  // namespace
}  // namespace tarnwick::testing

/*
 * Builds the header list for a points-service request from the caller's settings and random
 * source, keeping no state of its own; api_headers draws the User-Agent through
 * get_random_user_agent, so each list may name a different browser.
 */
#include "points/service.h"

#include <array>
#include <string_view>

namespace tarnwick {
namespace {

// The declared length has to match the strings: with fewer, the array ends in empty views that the
// draw could return as the User-Agent.
constexpr std::array<std::string_view, 5> kUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/119.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
};

}  // namespace

std::string get_random_user_agent(platform::PseudoRandom& random) {
  return std::string(kUserAgents[random.index(kUserAgents.size())]);
}

platform::Headers api_headers(const PointsSettings& settings, platform::PseudoRandom& random) {
  return {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8"},
      {"content-type", "application/json"},
      {"user-agent", get_random_user_agent(random)},
      {"Referer", settings.referer_url + "?ref=" + settings.referral_code},
  };
}

}  // namespace tarnwick

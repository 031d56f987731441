// Where the points service is and the headers every call to it carries.
#pragma once

#include <string>

#include "platform/http.h"
#include "platform/pseudo_random.h"
#include "text/checked.h"

namespace tarnwick {

/// What the settings say about the points service.
struct PointsSettings {
  /// api_base as text.
  Checked<std::string> api_base;
  /// runtime.referer_url and runtime.referral_code, which make the Referer header.
  std::string referer_url = "https://testnet.sova.io/points";
  std::string referral_code = "TARNWICK";
};

/// One of the five browser User-Agent strings, drawn uniformly from `random`.
std::string get_random_user_agent(platform::PseudoRandom& random);

/// The five headers of every points-service call, in order, with a fresh User-Agent draw.
platform::Headers api_headers(const PointsSettings& settings, platform::PseudoRandom& random);

}  // namespace tarnwick

// A test suite that shares one stand-in points service: started before the suite's first test,
// reset before each test, stopped after the last.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/points_standin.h"

namespace tarnwick::testing {

/// Base of a fixture whose tests talk to one PointsStandin; starting one per test would cost
/// a process start each time.
class StandinSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin_ = new PointsStandin(); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }
  /// Clears the stand-in's switches, presets and request log.
  void SetUp() override { standin_->control("reset"); }

  /// The stand-in's address followed by `path` (e.g. "/health").
  static std::string url(const std::string& path) { return standin_->base_url() + path; }

  inline static PointsStandin* standin_ = nullptr;
};

}  // namespace tarnwick::testing

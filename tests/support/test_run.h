// A run context for a test: the settings of a document read for a folder of the test's own,
// a key vault, and the run made of them, with a fixed seed so that its draws repeat.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "runs/run_context.h"
#include "runs/run_settings.h"
#include "settings/keystore_folder.h"
#include "settings/run_files.h"

namespace tarnwick::testing {

struct TestRun {
  /// The settings of `config`, whose relative files are taken from `folder` (empty: the
  /// working folder). No journal by default: the working folder is the build's.
  explicit TestRun(const Json& config, std::string folder = {},
                   RunOptions options = {.seed = 1, .journal = false})
      : files(std::move(folder)),
        settings(run_settings_from(config, files)),
        run(settings, files, keys, options) {}

  /// The view of wallet `position` (0 for calls made for no one wallet).
  WalletView wallet(std::size_t position = 0) { return WalletView(run, position); }

  RunFiles files;
  RunSettings settings;
  KeyVault keys;
  RunContext run;
};

}  // namespace tarnwick::testing

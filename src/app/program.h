// What start-up hands every task of the program.
#pragma once

#include <cstddef>
#include <utility>

#include "runs/run_context.h"
#include "runs/run_settings.h"
#include "settings/keystore_folder.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The settings read once, where the files are, and the key vault (one password and one
/// opening of each key file for the whole program, however many tasks the menu runs). Each
/// task makes its own RunContext from it.
struct Program {
  const RunSettings& settings;
  const RunFiles& files;
  KeyVault& keys;
  /// How many wallets each task works at once: --jobs, else runtime.parallel_wallets.
  std::size_t jobs = 1;

  /// A context for one command or menu task.
  RunContext task(RunOptions options = {}) const {
    options.jobs = jobs;
    return RunContext(settings, files, keys, std::move(options));
  }
};

}  // namespace tarnwick

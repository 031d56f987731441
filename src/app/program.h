// What start-up hands every task of the program.
#pragma once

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

  /// A context for one command or menu task.
  RunContext task(RunOptions options = {}) const { return RunContext(settings, files, keys, options); }
};

}  // namespace tarnwick

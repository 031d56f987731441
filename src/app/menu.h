// The start-up banner and the main menu with its entries.
#pragma once

#include <string>

#include "app/program.h"
#include "runs/run_settings.h"

namespace tarnwick {

/// The start-up banner: frame, title, download address (runtime.download_url, else the
/// program's own README).
void show_banner(const RunSettings& settings);

/// Shows the menu, runs the chosen entry (each in a run context of its own made from
/// `program`), offers the menu again; returns when the operator leaves. Failures and
/// interrupts that no entry takes travel out to the caller.
void main_menu(const Program& program);

/// The banner's text exactly as written (also used by tests).
std::string banner_text(const RunSettings& settings);

}  // namespace tarnwick

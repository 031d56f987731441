// The start-up banner and the main menu with its entries.
#pragma once

#include <string>

#include "runs/run_settings.h"

namespace tarnwick {

/// The start-up banner: frame, title, download address.
void show_banner();

/// Shows the menu, runs the chosen entry, offers the menu again; returns when the operator
/// leaves. Failures and interrupts that no entry takes travel out to the caller.
void main_menu(const RunSettings& settings);

/// The banner's text exactly as written (also used by tests).
std::string banner_text();

}  // namespace tarnwick

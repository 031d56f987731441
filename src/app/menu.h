// The start-up banner, the main menu frame and the menu's entries.
#pragma once

#include <string>

namespace tarnwick {

/// The start-up banner: frame, title, download address.
void show_banner();

/// Shows the menu, runs the chosen entry, offers the menu again; returns when the operator
/// leaves. Failures and interrupts that no entry takes travel out to the caller.
void main_menu();

/// The banner's text exactly as written (also used by tests).
std::string banner_text();

/// Menu entries 1 to 4: each reads its own prompts and starts its run.
void run_bridge_entry();
void run_checkin_entry();
void run_all_entry();
void run_create_wallets_entry();

}  // namespace tarnwick

// Pauses: the plain one of a given length, and the random one drawn from a range between
// transactions and between wallets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pseudo_random.h"
#include "runs/run_settings.h"

namespace tarnwick {

/// Sleeps ms / 1000 seconds, the fraction kept; Ctrl+C ends it as an interrupt; a negative
/// length fails.
void delay(double ms);

/// Draws a pause from `pause`'s range: min + u * (max - min) milliseconds, u uniform in
/// [0, 1) drawn from `random`, truncated toward zero; writes the info line `message` with "{seconds}"
/// replaced by pause_seconds_text, then sleeps through delay(). Fails when the setting is no object with
/// numbers under min and max, or the draw is negative (after its line). A stop asked for before it (a closed
/// screen included) ends it first, and Ctrl+C breaks the sleep, both with platform::Interrupted.
void random_pause(const PauseSetting& pause, std::string_view message, platform::PseudoRandom& random);

/// Why some draw from `range` (the setting runtime.`name`) would fail: one that comes out
/// negative or beyond any sleep; nothing when every draw is usable. A range whose ends are
/// the wrong way round is fine: its draws lie between them all the same.
std::optional<std::string> pause_range_fault(const PauseRange& range, std::string_view name);

/// `pause_ms` / 1000 with one digit after the point, rounded as printf's "%.1f" rounds
/// (an exact tie to the even digit: 1250 gives "1.2", 1500 gives "1.5").
std::string pause_seconds_text(std::int64_t pause_ms);

}  // namespace tarnwick

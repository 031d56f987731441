/*
 * Joins the name and TARNWICK_VERSION, which must be a string literal, at compile time.
 */
#include "app/version.h"

namespace tarnwick {

std::string_view program_version() { return "tarnwick " TARNWICK_VERSION; }

}  // namespace tarnwick

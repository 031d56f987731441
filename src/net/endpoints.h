// Which of a network's endpoints serves the run: once a call has moved on to a fallback, the
// fallback serves every later call too.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick {

/// The index, into the endpoint list whose first entry is `primary`, of the endpoint now in
/// use (0 until a call moves on); kept for the whole run.
std::size_t& endpoint_in_use(const std::string& primary);

}  // namespace tarnwick

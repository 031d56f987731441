// An HTTP status as a failure line may show it when the answer's body may not be shown.
#pragma once

#include <string>

namespace tarnwick {

/// The code and its standard reason phrase, "502 Bad Gateway"; the code alone when it has
/// none. A body that came back through a proxy may be the proxy's own answer, which can
/// echo the request and its Proxy-Authorization: failure lines show this instead.
std::string http_status_text(long status);

}  // namespace tarnwick

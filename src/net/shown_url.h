// The one way a URL is shown, on screen, in the log and in the JSON report.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// "scheme://host:port" of `url` (the port only when the URL names one), then "/…" when a
/// path, query or fragment was left out: providers put their keys there. The user
/// information never shows. Text that is no URL with a scheme and a host shows as
/// "（无法识别的地址）" and never as itself, since it may be a key.
std::string shown_url(std::string_view url);

}  // namespace tarnwick

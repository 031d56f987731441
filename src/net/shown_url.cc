#include "net/shown_url.h"

#include "console/safe_text.h"
#include "platform/http.h"

namespace tarnwick {

std::string shown_url(std::string_view url) {
  const std::optional<platform::UrlOutline> outline = platform::outline_url(url);
  if (!outline) return "（无法识别的地址）";
  std::string shown = outline->scheme + "://" + outline->host;
  if (!outline->port.empty()) shown += ":" + outline->port;
  if (outline->more) shown += "/…";
  // libcurl keeps a host's characters as written; a terminal must not act on any of them.
  return safe_text(shown);
}

}  // namespace tarnwick

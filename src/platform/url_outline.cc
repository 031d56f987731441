/*
 * Splits a URL into scheme, host and port plus a flag for anything beyond them, and
 * percent-encodes text, both through libcurl. outline_url parses once and part_of reads each piece
 * from that parse, a missing piece coming back as an empty string.
 */
#include <curl/curl.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/http.h"

namespace tarnwick::platform {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

// No scheme is guessed here, so "example.com/x" gives nothing.
std::optional<UrlOutline> outline_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);
  // A NUL would end the text libcurl reads early, and what follows it would go unseen.
  if (!parsed || text.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlOutline outline;
  outline.scheme = part_of(parsed.get(), CURLUPART_SCHEME);
  outline.host = part_of(parsed.get(), CURLUPART_HOST);
  if (outline.scheme.empty() || outline.host.empty()) return std::nullopt;
  // Stays empty unless the URL itself names a port, as no default is asked for.
  outline.port = part_of(parsed.get(), CURLUPART_PORT);
  const std::string path = part_of(parsed.get(), CURLUPART_PATH);
  outline.more = (!path.empty() && path != "/") || !part_of(parsed.get(), CURLUPART_QUERY).empty() ||
                 !part_of(parsed.get(), CURLUPART_FRAGMENT).empty();
  return outline;
}

std::string percent_encoded(std::string_view text) {
  // libcurl takes the length as an int, so a longer text is refused before the cast could change
  // its size.
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    throw HttpError(HttpFault::kOther, "text too long to encode");
  char* encoded = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (encoded == nullptr) throw HttpError(HttpFault::kOther, "curl_easy_escape: out of memory");
  std::string result(encoded);
  curl_free(encoded);
  return result;
}

}  // namespace tarnwick::platform

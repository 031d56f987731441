/*
 * Has libcurl parse a URL and copies out the host; the deleter frees the parse handle on every
 * return.
 */
#include "platform/url_host.h"

#include <curl/curl.h>

#include <memory>

namespace tarnwick::platform {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::optional<std::string> url_host(const std::string& url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // With scheme guessing on, "localhost/x" parses and gives "localhost".
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return std::nullopt;
  // The text belongs to libcurl's allocator, so it is copied before curl_free.
  std::string result(host);
  curl_free(host);
  return result;
}

}  // namespace tarnwick::platform

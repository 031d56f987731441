// libcurl's functions, reached through a table filled by dlopen on first use: the library and
// its TLS, Kerberos and LDAP dependencies stay out of memory until the program makes a request.
#pragma once

#include <curl/curl.h>

#include <optional>

#include "platform/http.h"

namespace tarnwick::platform {

/// The libcurl functions this program calls, each with libcurl's own signature.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_unescape) easy_unescape = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_share_strerror) share_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
};

/// Opens `file` (RTLD_NOW | RTLD_LOCAL) and fills every entry of `api`. Returns nothing on
/// success, else the failure (kLibraryMissing with the loader's reason, or kFunctionMissing)
/// and leaves the library closed.
std::optional<HttpError> load_curl_api(const char* file, CurlApi& api);

/// The table for "libcurl.so.4", loaded once (thread-safe) on the first call. Throws the
/// failure of load_curl_api() when loading failed, on this and every later call.
const CurlApi& curl_api();

}  // namespace tarnwick::platform

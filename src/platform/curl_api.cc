#include "platform/curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace tarnwick::platform {
namespace {

// Copies the address of `name` into `entry`; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& entry) {
  void* address = dlsym(library, name);
  if (address == nullptr) return false;
  entry = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

std::optional<HttpError> load_curl_api(const char* file, CurlApi& api) {
  dlerror();  // a stale message must not stand in for this call's
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return HttpError(HttpFault::kLibraryMissing, reason != nullptr ? reason : file);
  }
  CurlApi loaded;
  const char* missing = nullptr;
  const auto take = [&](const char* name, auto& entry) {
    if (missing == nullptr && !resolve(library, name, entry)) missing = name;
  };
  take("curl_global_init", loaded.global_init);
  take("curl_easy_init", loaded.easy_init);
  take("curl_easy_cleanup", loaded.easy_cleanup);
  take("curl_easy_reset", loaded.easy_reset);
  take("curl_easy_setopt", loaded.easy_setopt);
  take("curl_easy_getinfo", loaded.easy_getinfo);
  take("curl_easy_strerror", loaded.easy_strerror);
  take("curl_easy_unescape", loaded.easy_unescape);
  take("curl_multi_init", loaded.multi_init);
  take("curl_multi_cleanup", loaded.multi_cleanup);
  take("curl_multi_add_handle", loaded.multi_add_handle);
  take("curl_multi_remove_handle", loaded.multi_remove_handle);
  take("curl_multi_perform", loaded.multi_perform);
  take("curl_multi_poll", loaded.multi_poll);
  take("curl_multi_info_read", loaded.multi_info_read);
  take("curl_multi_strerror", loaded.multi_strerror);
  take("curl_multi_setopt", loaded.multi_setopt);
  take("curl_share_init", loaded.share_init);
  take("curl_share_setopt", loaded.share_setopt);
  take("curl_share_cleanup", loaded.share_cleanup);
  take("curl_share_strerror", loaded.share_strerror);
  take("curl_slist_append", loaded.slist_append);
  take("curl_slist_free_all", loaded.slist_free_all);
  take("curl_url", loaded.url);
  take("curl_url_cleanup", loaded.url_cleanup);
  take("curl_url_set", loaded.url_set);
  take("curl_url_get", loaded.url_get);
  take("curl_free", loaded.free);
  if (missing != nullptr) {
    dlclose(library);
    return HttpError(HttpFault::kFunctionMissing, std::string(missing) + " (" + file + ")");
  }
  // The handle is never closed: the table's entries point into the library for the whole run.
  api = loaded;
  return std::nullopt;
}

const CurlApi& curl_api() {
  static std::once_flag once;
  static CurlApi api;
  static std::optional<HttpError> failure;
  // The loader does not throw, so a failed load is settled once and reported on every call.
  std::call_once(once, [] { failure = load_curl_api("libcurl.so.4", api); });
  if (failure) throw *failure;
  return api;
}

}  // namespace tarnwick::platform

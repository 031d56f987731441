#include "platform/http_connections.h"

#include <curl/curl.h>

#include "platform/curl_api.h"
#include "platform/http.h"
#include "platform/plain_http.h"

namespace tarnwick::platform {

ConnectionCache::ConnectionCache() = default;

ConnectionCache::~ConnectionCache() {
  // Kept handles mean libcurl is loaded; the easy handle goes first, as a client's would.
  if (spare_easy_ != nullptr) curl_api().easy_cleanup(static_cast<CURL*>(spare_easy_));
  if (spare_multi_ != nullptr) curl_api().multi_cleanup(static_cast<CURLM*>(spare_multi_));
  // A non-null handle means libcurl is loaded. A share still in use (a client left behind by
  // exit()) stays as it is: the process is ending and takes the sockets with it.
  if (share_ != nullptr) curl_api().share_cleanup(share_);
}

detail::PlainConnections& ConnectionCache::plain_connections() {
  if (!plain_) plain_ = std::make_unique<detail::PlainConnections>();
  return *plain_;
}

void* ConnectionCache::share_handle() {
  if (share_ != nullptr) return share_;
  const CurlApi& api = curl_api();
  CURLSH* share = api.share_init();
  if (share == nullptr) throw HttpError(HttpFault::kNoHandles, {});
  for (const curl_lock_data what : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    const CURLSHcode result = api.share_setopt(share, CURLSHOPT_SHARE, what);
    if (result != CURLSHE_OK) {
      api.share_cleanup(share);
      throw HttpError(HttpFault::kInitFailed, api.share_strerror(result));
    }
  }
  share_ = share;
  return share_;
}

bool ConnectionCache::take_handles(void*& multi, void*& easy) {
  if (spare_multi_ == nullptr) return false;
  multi = spare_multi_;
  easy = spare_easy_;
  spare_multi_ = spare_easy_ = nullptr;
  return true;
}

bool ConnectionCache::keep_handles(void* multi, void* easy) {
  if (spare_multi_ != nullptr) return false;
  spare_multi_ = multi;
  spare_easy_ = easy;
  return true;
}

}  // namespace tarnwick::platform

#include "platform/http_connections.h"

#include <curl/curl.h>

#include "platform/http.h"
#include "platform/http_detail.h"

namespace tarnwick::platform {
namespace detail {

// Declared in this order so that the spare session, whose handle uses the share, ends first.
struct CachedHandles {
  ShareHandle share;
  std::unique_ptr<CurlSession> spare;

  static CachedHandles& of(ConnectionCache& cache) { return *cache.handles_; }
};

CURLSH* share_of(ConnectionCache& cache) {
  CachedHandles& handles = CachedHandles::of(cache);
  if (handles.share) return handles.share.get();
  ShareHandle share(curl_share_init());
  if (!share) throw no_handles();
  for (const curl_lock_data what : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    const CURLSHcode result = curl_share_setopt(share.get(), CURLSHOPT_SHARE, what);
    if (result != CURLSHE_OK) throw init_failed(curl_share_strerror(result));
  }
  handles.share = std::move(share);
  return handles.share.get();
}

}  // namespace detail

ConnectionCache::ConnectionCache() : handles_(std::make_unique<detail::CachedHandles>()) {}

// A share still in use (a client left behind by exit()) is not ended by libcurl: the process
// is ending and takes the sockets with it.
ConnectionCache::~ConnectionCache() = default;

std::unique_ptr<detail::CurlSession> ConnectionCache::take_session() { return std::move(handles_->spare); }

void ConnectionCache::keep_session(std::unique_ptr<detail::CurlSession> session) {
  if (!handles_->spare) handles_->spare = std::move(session);
}

}  // namespace tarnwick::platform

/*
 * Routes a cache-engine call to one of the engine's two fixed clients, or fails the call when that
 * client is absent.
 */
#include "qvfsx_cache_call_send.h"

#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "client/qvfsx_cache_engine_clients.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"

namespace {

constexpr int32_t kNoClient = 13008;

// Failure is reported on the call itself and nothing is returned, so callers learn of a missing
// client through processError().
template <typename Client>
void sendThrough(const std::shared_ptr<QvfsxCacheCallBase>& call, const std::shared_ptr<Client>& client,
                 const char* missing) {
  if (!client) {
    call->processError(kNoClient, std::make_shared<std::string>(missing));
    return;
  }
  client->doCall(call);
}

}  // namespace

void qvfsxSendToNss(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  const auto& engine = call->getEngine();
  // A null engine and an engine without the client look the same from here on and give the same
  // error.
  sendThrough(call, engine ? engine->getNssRpcClient() : nullptr, "Failed to get CacheNssQvClient");
}

void qvfsxSendToLocalSts(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  const auto& engine = call->getEngine();
  sendThrough(call, engine ? engine->getStsRpcClient() : nullptr, "Failed to get CacheStsQvClient");
}

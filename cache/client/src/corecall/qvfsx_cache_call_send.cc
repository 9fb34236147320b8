#include "qvfsx_cache_call_send.h"

#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "engine/qvfsx_dist_cache_engine.h"

namespace {

constexpr int32_t kNoClient = 13008;

}  // namespace

void qvfsxSendToNss(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  const auto& engine = call->getEngine();
  const auto client = engine ? engine->getNssRpcClient() : nullptr;
  if (!client) {
    call->processError(kNoClient, std::make_shared<std::string>("Failed to get CacheNssQvClient"));
    return;
  }
  client->doCall(call);
}

void qvfsxSendToLocalSts(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  const auto& engine = call->getEngine();
  const auto client = engine ? engine->getStsRpcClient() : nullptr;
  if (!client) {
    call->processError(kNoClient, std::make_shared<std::string>("Failed to get CacheStsQvClient"));
    return;
  }
  client->doCall(call);
}

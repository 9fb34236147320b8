// The cache engine's namespace and storage clients.
#include "client/qvfsx_cache_call_base.h"
#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "core/qvfsx_rpc_base_client.h"
#include "qvfsx_service_rpc_client.h"

namespace {

constexpr QvfsxServiceRpcKind kEngineNs{QvfsxRpcService::kNamespace, "Failed to get CacheNssQvClient"};
constexpr QvfsxServiceRpcKind kEngineSts{QvfsxRpcService::kStorage, "Failed to get CacheStsQvClient"};

// Both engine clients use the namespace RDMA switch and the transport's retries; a positive
// `timeoutMs` bounds a storage client's calls to one try of at most that long.
std::shared_ptr<QvfsxServiceRpcClientCore> engineCore(const QvfsxServiceRpcKind& kind,
                                                      const std::shared_ptr<std::string>& address,
                                                      const std::shared_ptr<QvfsxCacheConnectorOptions>& options,
                                                      int64_t timeoutMs = 0) {
  const auto config = options ? options->getClientOptions() : nullptr;
  auto o = qvfsxServiceRpcOptions(config, address, config && config->isNamespaceUseRdma());
  if (timeoutMs > 0) {
    o->setMaxInitRetry(0);
    o->setMaxRpcRetry(0);
    if (o->getTimeout() <= 0 || timeoutMs < o->getTimeout()) o->setTimeout(timeoutMs);
    if (o->getConnectionTimeout() <= 0 || o->getConnectionTimeout() > o->getTimeout()) {
      o->setConnectionTimeout(o->getTimeout());
    }
  }
  const bool ns = kind.service == QvfsxRpcService::kNamespace;
  o->setChannelType(ns ? QVO_RPC_CHANNEL_ACTIVE_STANDBY : QVO_RPC_CHANNEL_SINGLE);
  o->setGroup(ns ? QVFSX_RPC_GROUP_SERVER : QVFSX_RPC_GROUP_WORKER);
  return std::make_shared<QvfsxServiceRpcClientCore>(kind, std::move(o));
}

}  // namespace

QvfsxDistCacheNsRpcClient::QvfsxDistCacheNsRpcClient(std::shared_ptr<std::string> address,
                                                     std::shared_ptr<QvfsxCacheConnectorOptions> options)
    : _impl(engineCore(kEngineNs, address, options)) {}

QvfsxDistCacheNsRpcClient::~QvfsxDistCacheNsRpcClient() = default;

void QvfsxDistCacheNsRpcClient::stop() { std::atomic_store(&_impl, std::shared_ptr<QvfsxServiceRpcClientCore>()); }

void QvfsxDistCacheNsRpcClient::doCall(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  qvfsxDoCall(std::atomic_load(&_impl), kEngineNs, call);
}

std::shared_ptr<QvoRpcClient> QvfsxDistCacheNsRpcClient::getRpcClient() const {
  auto impl = std::atomic_load(&_impl);
  return impl ? impl->getRpcClient() : nullptr;
}

QvfsxDistCacheStsRpcClient::QvfsxDistCacheStsRpcClient(std::shared_ptr<std::string> address,
                                                       std::shared_ptr<QvfsxCacheConnectorOptions> options,
                                                       int64_t timeoutMs)
    : _impl(engineCore(kEngineSts, address, options, timeoutMs)) {}

QvfsxDistCacheStsRpcClient::~QvfsxDistCacheStsRpcClient() = default;

void QvfsxDistCacheStsRpcClient::doCall(const std::shared_ptr<QvfsxCacheCallBase>& call) {
  qvfsxDoCall(_impl, kEngineSts, call);
}

std::shared_ptr<QvoRpcClient> QvfsxDistCacheStsRpcClient::getRpcClient() const { return _impl->getRpcClient(); }

#include "engine/qvfsx_dist_cache_engine.h"

#include "client/qvfsx_client_p2p_rpc_client.h"
#include "client/qvfsx_client_table.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "client/qvfsx_stream_rpc_client.h"
#include "common/qvcom_timed_shared_lock.h"
#include "common/qvfsx_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kLockTryTimeoutMs = 10000;
constexpr int32_t kLockMaxRetries = 1;

}  // namespace

QvfsxCacheConnectorOptions::QvfsxCacheConnectorOptions(std::shared_ptr<QvfsxStoreConfig> config)
    : _config(std::move(config)) {
  if (!_config) return;
  _nsAddresses = _config->getNamespaceAddresses();
  const int32_t port = _config->getStoragePort();
  if (port > 0) {
    _storageAddress = QvfsxUtil::makeAddress(std::make_shared<std::string>(_config->getStorageHost()), port);
  }
}

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngine::createDistCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  LOG(INFO) << "Creating dist cache engine";
  auto engine = std::make_shared<QvfsxDistCacheEngine>();
  engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
  return engine;
}

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngine::createLocalCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  (void)std::make_shared<QvfsxCacheConnectorOptions>(config);
  return nullptr;
}

QvfsxDistCacheEngine::QvfsxDistCacheEngine()
    : _nodesLock(std::make_shared<QvcomTimedSharedLock>(kLockTryTimeoutMs, kLockMaxRetries)) {}

QvfsxDistCacheEngine::~QvfsxDistCacheEngine() = default;

void QvfsxDistCacheEngine::init(std::shared_ptr<QvfsxCacheConnectorOptions> options) {
  _options = std::move(options);
  std::lock_guard<std::mutex> lock(_clientsLock);
  _nsClient = std::make_shared<QvfsxDistCacheNsRpcClient>(_options->getNsAddresses(), _options);
  if (_options->getStorageAddress()) {
    _stsClient = std::make_shared<QvfsxDistCacheStsRpcClient>(_options->getStorageAddress(), _options);
  }
  _transferClient = std::make_shared<QvfsxStreamRpcClient>(_options);
}

void QvfsxDistCacheEngine::start() {
  ++_starts;
  std::lock_guard<std::mutex> lock(_clientsLock);
  if (_nsClient) _nsClient->start();
  if (_stsClient) _stsClient->start();
  if (_transferClient) _transferClient->start();
}

void QvfsxDistCacheEngine::stop() {
  ++_stops;
  {
    std::lock_guard<std::mutex> lock(_clientsLock);
    if (_nsClient) _nsClient->stop();
    if (_stsClient) _stsClient->stop();
    if (_transferClient) _transferClient->stop();
    _nsClient.reset();
    _stsClient.reset();
    _transferClient.reset();
  }
  {
    std::lock_guard<std::mutex> lock(_stsLock);
    _stsClients.clear();
  }
  std::lock_guard<std::mutex> lock(_peerLock);
  _peerClients.clear();
}

std::shared_ptr<QvfsxDistCacheNsRpcClient> QvfsxDistCacheEngine::getNssRpcClient() const {
  std::lock_guard<std::mutex> lock(_clientsLock);
  return _nsClient;
}

std::shared_ptr<QvfsxDistCacheStsRpcClient> QvfsxDistCacheEngine::getStsRpcClient() const {
  std::lock_guard<std::mutex> lock(_clientsLock);
  return _stsClient;
}

std::shared_ptr<QvfsxStreamRpcClient> QvfsxDistCacheEngine::getTransferClient() const {
  std::lock_guard<std::mutex> lock(_clientsLock);
  return _transferClient;
}

std::shared_ptr<QvfsxDistCacheStsRpcClient> QvfsxDistCacheEngine::getStsRpcClient(
    const std::shared_ptr<std::string>& address) {
  return qvfsxClientFor(_stsLock, _stsClients, address,
                        [&] { return std::make_shared<QvfsxDistCacheStsRpcClient>(address, _options); });
}

std::shared_ptr<QvfsxClientP2PRpcClient> QvfsxDistCacheEngine::getClientRpcClient(
    const std::shared_ptr<std::string>& address) {
  return qvfsxClientFor(_peerLock, _peerClients, address, [&] {
    return std::make_shared<QvfsxClientP2PRpcClient>(_options ? _options->getClientOptions() : nullptr, address);
  });
}

void QvfsxDistCacheEngine::updateNodes(const std::shared_ptr<NodeList>& nodes) {
  ++_nodeUpdates;
  QvcomTimedWriteTryLockGuard guard(_nodesLock);
  if (!guard.lockAcquired()) {
    LOG(WARNING) << "Failed to get lock for updating nodes, perhaps dead lock";
    return;
  }
  _nodes = nodes;
}

std::shared_ptr<QvfsxDistCacheEngine::NodeList> QvfsxDistCacheEngine::getNodes() const {
  TimedReadTryLockGuard guard(_nodesLock);
  return guard.lockAcquired() ? _nodes : nullptr;
}

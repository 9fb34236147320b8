/*
 * Owns the connectors and RPC clients of the distributed cache and hands them out to callers on
 * several threads. init builds the parts, start runs the clients, and stop takes the parts out and
 * shuts them down. Caching and reading work goes to the blocklet or slicelet connector, which is
 * fetched anew for each call, so before init and after stop these calls return null or -1. The
 * parts, the node list, the clients with a timeout and the P2P set-up have a lock each, while the
 * P2P part and the timing are swapped atomically.
 */
#include "engine/qvfsx_dist_cache_engine.h"

#include <utility>

#include "client/qvfsx_client_p2p_rpc_client.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "common/qvcom_timed_shared_lock.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_data_open_call.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "engine/qvfsx_atomic_cache_executor.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_slicelet_cache_connector.h"

namespace {

constexpr int32_t kLockTryTimeoutMs = 10000;
constexpr int32_t kNoP2PManager = 13008;
constexpr int32_t kLockMaxRetries = 1;
// Peer addresses come from trackers: the table of their clients is emptied when it reaches this
// (as the table of bounded storage clients).
constexpr std::size_t kMaxPeerClients = 1024;

// Shared by the slicelet calls below, so that a missing connector gives the same -1 in all of
// them.
int32_t noSliceletConnector(const char* operation) {
  LOG(WARNING) << "No slicelet connector for " << operation << ", fallback to read backend";
  return -1;
}

}  // namespace

QvfsxDistCacheEngine::QvfsxDistCacheEngine() : QvfsxDistCacheEngine(P2PPartFactory()) {}

QvfsxDistCacheEngine::QvfsxDistCacheEngine(P2PPartFactory p2p)
    : QvfsxDistCacheEngine(QvfsxDistBlockletCacheConnector::defaultMakers(), nullptr, std::move(p2p)) {}

// A null lock selects one with the limits above, so the node methods need no null check.
QvfsxDistCacheEngine::QvfsxDistCacheEngine(Makers makers, std::shared_ptr<QvcomTimedSharedLock> nodesLock,
                                           P2PPartFactory p2p)
    : _makers(std::move(makers)),
      _p2pFactory(std::move(p2p)),
      _nodesLock(nodesLock ? std::move(nodesLock)
                           : std::make_shared<QvcomTimedSharedLock>(kLockTryTimeoutMs, kLockMaxRetries)) {}

QvfsxDistCacheEngine::~QvfsxDistCacheEngine() { VLOG(99) << "Deconstruct QvfsxDistCacheEngine"; }

int32_t QvfsxDistCacheEngine::init(std::shared_ptr<QvfsxCacheConnectorOptions> options) {
  _options = std::move(options);
  // shared_from_this needs an engine that is already owned by a shared_ptr. The makers are moved
  // out here, so init is for a single call per engine.
  auto blocklets =
      std::make_shared<QvfsxDistBlockletCacheConnector>(shared_from_this(), _options, std::move(_makers));
  auto slicelets = std::make_shared<QvfsxDistSliceletCacheConnector>(shared_from_this());
  auto ns = std::make_shared<QvfsxDistCacheNsRpcClient>(_options ? _options->getNsAddresses() : nullptr, _options);
  const auto storage = _options ? _options->getStorageAddress() : nullptr;
  // Without a storage address there is no local storage client, and getStsRpcClient() returns
  // null. Clients for given addresses are not affected.
  auto sts = storage ? std::make_shared<QvfsxDistCacheStsRpcClient>(storage, _options) : nullptr;
  auto transfer = std::make_shared<QvfsxStreamRpcClient>(_options);
  {
    // The parts are built before the lock is taken, so it is held only for the assignments.
    std::lock_guard<std::mutex> lock(_partsLock);
    _blockletConnector = std::move(blocklets);
    _sliceletConnector = std::move(slicelets);
    _nssRpcClient = std::move(ns);
    _stsRpcClient = std::move(sts);
    _transferClient = std::move(transfer);
  }
  const auto config = _options ? _options->getClientOptions() : nullptr;
  // Runs after the parts are in place, because the factory is given this engine and can use its
  // getters. If it fails, init returns -1 but the parts stay set.
  if (config && config->getP2PManagerEarlyInit() && !initP2PManager().isOk()) return -1;
  VLOG(99) << "Success init DistCacheConnector.";
  return 0;
}

QvoHandleCtx QvfsxDistCacheEngine::initP2PManager() {
  // Quick way out that doesn't take the mutex once the part exists.
  if (getP2PPart()) return QvoHandleCtx();
  if (!_p2pFactory) {
    LOG(ERROR) << "A P2P manager is asked for, but the cache engine has no P2P part factory";
    return QvoHandleCtx(kNoP2PManager, "P2P manager is empty.");
  }
  std::lock_guard<std::mutex> lock(_p2pMutex);
  // Checked again because another thread may have made the part while this one waited; a second
  // factory run would replace that part without stopping it.
  if (getP2PPart()) return QvoHandleCtx();
  std::shared_ptr<QvfsxCacheEnginePart> part;
  auto status = _p2pFactory(shared_from_this(), part);
  // Nothing is stored on failure, so a later call runs the factory again.
  if (!status.isOk()) return status;
  std::atomic_store(&_p2pPart, std::move(part));
  return QvoHandleCtx();
}

void QvfsxDistCacheEngine::start() {
  ++_starts;
  // Held while the clients start, so stop can't take them away in between. A client's start must
  // not call the engine's part getters, which lock the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(_partsLock);
  if (_nssRpcClient) _nssRpcClient->start();
  if (_stsRpcClient) _stsRpcClient->start();
  if (_transferClient) _transferClient->start();
}

void QvfsxDistCacheEngine::stop() {
  ++_stops;
  // Moves a part out under the lock but lets it be stopped or destroyed after the lock is
  // released, so its shutdown may call the engine's getters without a deadlock. A second stop
  // finds null and skips the part.
  const auto take = [this](auto& member) {
    std::lock_guard<std::mutex> lock(_partsLock);
    return std::exchange(member, nullptr);
  };
  // The connectors go first: they hold the engine, and what they made may still send through the
  // clients until then.
  take(_blockletConnector).reset();
  take(_sliceletConnector).reset();
  const auto stopAndDrop = [](auto client) {
    if (client) client->stop();
  };
  stopAndDrop(take(_nssRpcClient));
  stopAndDrop(take(_stsRpcClient));
  stopAndDrop(take(_transferClient));
  _stsRpcClients.clear();
  {
    std::lock_guard<std::mutex> lock(_boundedLock);
    _boundedStsRpcClients.clear();
  }
  _clientRpcClients.clear();
  // Waits for a running initP2PManager to finish, so a part it has just stored is stopped here
  // too. The exchange leaves null behind, and the part is stopped only once.
  std::lock_guard<std::mutex> p2pLock(_p2pMutex);
  if (auto part = std::atomic_exchange(&_p2pPart, std::shared_ptr<QvfsxCacheEnginePart>())) part->stop();
}

std::shared_ptr<QvfsxDistCacheNsRpcClient> QvfsxDistCacheEngine::getNssRpcClient() const {
  // Returns a shared copy, so the client stays alive for the caller even if stop drops the
  // engine's reference meanwhile.
  std::lock_guard<std::mutex> lock(_partsLock);
  return _nssRpcClient;
}

std::shared_ptr<QvfsxDistCacheStsRpcClient> QvfsxDistCacheEngine::getStsRpcClient() const {
  std::lock_guard<std::mutex> lock(_partsLock);
  return _stsRpcClient;
}

std::shared_ptr<QvfsxStreamRpcClient> QvfsxDistCacheEngine::getTransferClient() const {
  std::lock_guard<std::mutex> lock(_partsLock);
  return _transferClient;
}

std::shared_ptr<QvfsxDistBlockletCacheConnector> QvfsxDistCacheEngine::getBlockletConnector() const {
  std::lock_guard<std::mutex> lock(_partsLock);
  return _blockletConnector;
}

std::shared_ptr<QvfsxDistCacheStsRpcClient> QvfsxDistCacheEngine::getStsRpcClient(
    const std::shared_ptr<std::string>& address) {
  return _stsRpcClients.get(address, [&] { return std::make_shared<QvfsxDistCacheStsRpcClient>(address, _options); });
}

std::shared_ptr<QvfsxDistCacheStsRpcClient> QvfsxDistCacheEngine::getStsRpcClient(
    const std::shared_ptr<std::string>& address, int64_t timeoutMs) {
  // A malformed address is refused before a client is made or kept for it.
  if (!address || !qvfsxIsHostPort(*address)) return nullptr;
  // The timeout is part of the key: one address used with 500 and 1000 ms gets two clients.
  const auto key = std::make_pair(*address, timeoutMs);
  {
    std::lock_guard<std::mutex> lock(_boundedLock);
    const auto found = _boundedStsRpcClients.find(key);
    if (found != _boundedStsRpcClients.end()) return found->second;
  }
  // Made and started outside the lock, so a slow start doesn't hold up other addresses. If two
  // threads do this for the same key, emplace keeps the first client, and the second thread still
  // returns its own.
  auto client = std::make_shared<QvfsxDistCacheStsRpcClient>(address, _options, timeoutMs);
  client->start();
  // A client without an RPC channel is returned but not kept, so the next call starts a new one.
  if (client->getRpcClient()) {
    std::lock_guard<std::mutex> lock(_boundedLock);
    // Clearing drops only the table's references; callers that still hold a client keep it.
    if (_boundedStsRpcClients.size() >= kMaxPeerClients) _boundedStsRpcClients.clear();
    _boundedStsRpcClients.emplace(key, client);
  }
  return client;
}

std::shared_ptr<QvfsxClientP2PRpcClient> QvfsxDistCacheEngine::getClientRpcClient(
    const std::shared_ptr<std::string>& address) {
  if (!address || !qvfsxIsHostPort(*address)) return nullptr;
  // The limit is checked before the lookup, so at 1024 entries even a known address gets a new
  // client.
  if (_clientRpcClients.size() >= kMaxPeerClients) _clientRpcClients.clear();
  return _clientRpcClients.get(address, [&] {
    return std::make_shared<QvfsxClientP2PRpcClient>(_options ? _options->getClientOptions() : nullptr, address);
  });
}

void QvfsxDistCacheEngine::updateNodes(const std::shared_ptr<NodeList>& nodes) {
  ++_nodeUpdates;
  // The ring takes the list first: it sorts it in place, and the engine keeps the sorted list.
  if (const auto slicelets = getSliceletConnector()) slicelets->updateNodes(nodes);
  QvcomTimedWriteTryLockGuard guard(_nodesLock);
  // On a timeout the engine keeps its former list instead of blocking the caller further.
  if (!guard.lockAcquired()) {
    LOG(WARNING) << "Failed to get lock for updating nodes, perhaps dead lock";
    return;
  }
  _nodes = nodes;
}

std::shared_ptr<QvfsxCacheEngine::NodeList> QvfsxDistCacheEngine::getNodes() {
  TimedReadTryLockGuard guard(_nodesLock);
  // A null result can thus mean a timeout as well as that no list has been set. Otherwise the
  // caller shares the stored list and must not change it.
  if (!guard.lockAcquired()) {
    LOG(ERROR) << "Failed to get lock for access nodes info, perhaps dead lock";
    return nullptr;
  }
  return _nodes;
}

std::shared_ptr<QvoHandleCtx> QvfsxDistCacheEngine::getFileId(const std::shared_ptr<QvfsxInodeInfo>& inode,
                                                               const std::shared_ptr<QvfsxRequestHeaderProto>& header) {
  // The call works on a copy, so a failed open leaves the caller's inode unchanged; on success
  // only the id is copied back. Without an inode, an empty one is sent.
  auto copy = inode ? std::make_shared<QvfsxInodeInfo>(*inode) : std::make_shared<QvfsxInodeInfo>();
  auto call = std::make_shared<QvfsxCacheDataOpenCall>(shared_from_this(), copy, header);
  call->execute();
  // Waits without a timeout of its own, so the caller is blocked until the call ends.
  call->waitFinish();
  if (call->getErrCode() != 0) return std::make_shared<QvoHandleCtx>(call->getErrCode(), call->getErrMsg());
  if (inode) inode->setId(call->getInfo()->getId());
  return std::make_shared<QvoHandleCtx>();
}

std::shared_ptr<QvoHandleCtx> QvfsxDistCacheEngine::atomicCache(
    const std::shared_ptr<QvfsxCltAtomicCacheRequestProto>& request) {
  // The executor is a temporary that shares ownership of the engine for the length of the request.
  return QvfsxAtomicCacheExecutor(shared_from_this(), request).execute();
}

int32_t QvfsxDistCacheEngine::sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file, int64_t offset,
                                           int64_t length, char* buffer) {
  // The local shared_ptr keeps the connector alive for the whole read, even if stop drops it in
  // the meantime. The other forwarding methods rely on the same.
  const auto slicelets = getSliceletConnector();
  return slicelets ? slicelets->read(file, offset, length, buffer) : noSliceletConnector("sliceletRead");
}

int32_t QvfsxDistCacheEngine::sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file,
                                           const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  const auto slicelets = getSliceletConnector();
  return slicelets ? slicelets->read(file, call) : noSliceletConnector("sliceletRead");
}

int32_t QvfsxDistCacheEngine::sliceletCache(const std::shared_ptr<FileList>& files,
                                            const std::shared_ptr<QvfsxRequestHeaderProto>& header) {
  const auto slicelets = getSliceletConnector();
  return slicelets ? slicelets->cache(files, header) : noSliceletConnector("sliceletCache");
}

int32_t QvfsxDistCacheEngine::getFileStatusFromSts(const std::shared_ptr<std::string>& path,
                                                   const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                                                   std::shared_ptr<std::string>& status,
                                                   const std::shared_ptr<QvfsxClientCallBase>& call) {
  // Without a connector, status is left as the caller passed it, so the return code has to be
  // checked before it is read.
  const auto slicelets = getSliceletConnector();
  return slicelets ? slicelets->getFileStatusFromSts(path, request, status, call)
                   : noSliceletConnector("getFileStatusFromSts");
}

int32_t QvfsxDistCacheEngine::getFileLinkStatusFromSts(const std::shared_ptr<std::string>& path,
                                                       const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request,
                                                       std::shared_ptr<std::string>& status,
                                                       const std::shared_ptr<QvfsxClientCallBase>& call) {
  const auto slicelets = getSliceletConnector();
  return slicelets ? slicelets->getFileLinkStatusFromSts(path, request, status, call)
                   : noSliceletConnector("getFileLinkStatusFromSts");
}

std::shared_ptr<QvfsxDistSliceletCacheConnector> QvfsxDistCacheEngine::getSliceletConnector() const {
  std::lock_guard<std::mutex> lock(_partsLock);
  return _sliceletConnector;
}

void QvfsxDistCacheEngine::setExecutorTiming(std::shared_ptr<const QvfsxCacheExecutorTiming> timing) {
  // Takes effect for later getExecutorTiming calls; an executor that already holds a timing keeps
  // it. Null brings back the default.
  std::atomic_store(&_timing, std::move(timing));
}

std::shared_ptr<const QvfsxCacheExecutorTiming> QvfsxDistCacheEngine::getExecutorTiming() const {
  auto timing = std::atomic_load(&_timing);
  // Callers get a usable object even when nothing was set: a default timing falls back to the real
  // clocks and sleep.
  return timing ? timing : std::make_shared<const QvfsxCacheExecutorTiming>();
}

std::shared_ptr<QvfsxBlockletCacheReader> QvfsxDistCacheEngine::createBlockletCacheReader(
    const std::shared_ptr<QvfsxReadCacheContext>& context) {
  // Fetched under the lock but used outside it, so building a reader doesn't block start, stop or
  // other callers.
  const auto connector = getBlockletConnector();
  return connector ? connector->createBlockletCacheReader(context) : nullptr;
}

std::shared_ptr<QvfsxBlockletLocationFetcher> QvfsxDistCacheEngine::createBlockletLocationFetcher(
    const std::shared_ptr<QvfsxReadCacheContext>& context) {
  const auto connector = getBlockletConnector();
  return connector ? connector->createBlockletLocationFetcher(context) : nullptr;
}

std::shared_ptr<QvfsxOnReadCacheWriter> QvfsxDistCacheEngine::createOnReadCacheWriter(
    const std::shared_ptr<QvfsxWriteCacheContext>& context) {
  const auto connector = getBlockletConnector();
  return connector ? connector->createOnReadCacheWriter(context) : nullptr;
}

std::shared_ptr<QvfsxOnWriteCacheWriter> QvfsxDistCacheEngine::createOnWriteCacheWriter(
    const std::shared_ptr<QvfsxWriteCacheContext>& context) {
  const auto connector = getBlockletConnector();
  return connector ? connector->createOnWriteCacheWriter(context) : nullptr;
}

int32_t QvfsxDistCacheEngine::cache(const std::shared_ptr<FileList>& files,
                                    const std::shared_ptr<QvfsxRequestHeaderProto>& header, bool loadMemory,
                                    bool skipCached, int32_t replica, bool shouldPin) {
  const auto connector = getBlockletConnector();
  if (!connector) {
    LOG(WARNING) << "Failed to cache files: the cache engine has stopped";
    return -1;
  }
  // The order here is skipCached before replica; the connector swaps them for the executor.
  return connector->cache(files, header, loadMemory, skipCached, replica, shouldPin);
}

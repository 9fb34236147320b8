// The distributed cache engine: the per-cluster object through which the cache client reaches the
// cache cluster. It owns the RPC clients of the cluster's services (the namespace service, the
// storage service on the client's own host, the transfer service, and one storage client and one
// peer client per remote address, made on first use), keeps the storage node list behind a timed
// lock, and forwards its factories and `cache` to its blocklet connector.
//
// After `stop` the engine holds no connector and no fixed client: its getters return null, its
// factories make nothing, and calls that need one of them fail with 13008. The peer-to-peer
// manager is a part the engine keeps: made once by the part factory the engine was given (at init
// when the settings ask for it early, or at the first peer-to-peer open), stopped and dropped by
// `stop`, after the connectors and the clients. The part holds the engine only weakly.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_cache_engine_clients.h"
#include "client/qvfsx_client_table.h"
#include "core/qvo_handle_ctx.h"
#include "engine/qvfsx_cache_engine_part.h"
#include "engine/qvfsx_dist_blocklet_cache_connector.h"

class QvcomTimedSharedLock;
class QvfsxDistCacheNsRpcClient;
class QvfsxDistCacheStsRpcClient;
class QvfsxClientP2PRpcClient;
class QvfsxStreamRpcClient;
class QvfsxDistSliceletCacheConnector;
struct QvfsxCacheExecutorTiming;

class QvfsxDistCacheEngine : public QvfsxCacheEngine,
                             public QvfsxCacheEngineClients,
                             public std::enable_shared_from_this<QvfsxDistCacheEngine> {
 public:
  using Makers = QvfsxDistBlockletCacheConnector::Makers;
  // Makes the peer-to-peer part of `engine` into `part`: empty on success, else the refusal with
  // `part` left null. It must not keep `engine` but weakly: the engine owns the part.
  using P2PPartFactory = std::function<QvoHandleCtx(const std::shared_ptr<QvfsxDistCacheEngine>& engine,
                                                    std::shared_ptr<QvfsxCacheEnginePart>& part)>;

  // The node list's lock tries 10,000 ms twice unless `nodesLock` is given; `makers` go to the
  // blocklet connector that init makes; `p2p` makes the peer-to-peer part (none: the engine
  // makes none).
  QvfsxDistCacheEngine();
  explicit QvfsxDistCacheEngine(P2PPartFactory p2p);
  explicit QvfsxDistCacheEngine(Makers makers, std::shared_ptr<QvcomTimedSharedLock> nodesLock = nullptr,
                                P2PPartFactory p2p = nullptr);
  ~QvfsxDistCacheEngine() override;

  // Keeps the options; makes, in this order, the blocklet connector, the namespace client, the
  // local storage client (when the options name a storage address) and the transfer client;
  // sends nothing. Then, when the settings ask for an early peer-to-peer start
  // (vozedevo.p2p.manager.early.init), runs initP2PManager: -1 when it fails (also for an engine
  // given no part factory). VLOG(99) "Success init DistCacheConnector."; 0.
  int32_t init(std::shared_ptr<QvfsxCacheConnectorOptions> options) override;
  void start() override;
  // Drops the connectors, then stops and drops the namespace, storage and transfer clients, then
  // empties the per-address tables (their clients are not stopped), then stops and drops the
  // peer-to-peer part. There is no restart.
  void stop() override;

  std::shared_ptr<QvoHandleCtx> getFileId(const std::shared_ptr<QvfsxInodeInfo>& inode,
                                          const std::shared_ptr<QvfsxRequestHeaderProto>& header) override;
  // Stores the list itself (not a copy) under the write lock; WARNING "Failed to get lock for
  // updating nodes, perhaps dead lock" and the old list when the lock is not obtained.
  void updateNodes(const std::shared_ptr<NodeList>& nodes) override;
  // ERROR "Failed to get lock for access nodes info, perhaps dead lock" and null when the read
  // lock is not obtained.
  std::shared_ptr<NodeList> getNodes() override;
  std::shared_ptr<QvoHandleCtx> atomicCache(const std::shared_ptr<QvfsxCltAtomicCacheRequestProto>& request) override;
  int32_t sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file, int64_t offset, int64_t length,
                       char* buffer) override;
  int32_t sliceletRead(const std::shared_ptr<QvfsxInodeInfo>& file,
                       const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override;
  int32_t sliceletCache(const std::shared_ptr<FileList>& files,
                        const std::shared_ptr<QvfsxRequestHeaderProto>& header) override;
  int32_t getFileStatusFromSts(const std::shared_ptr<std::string>& path,
                               const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                               std::shared_ptr<std::string>& status,
                               const std::shared_ptr<QvfsxClientCallBase>& call) override;
  int32_t getFileLinkStatusFromSts(const std::shared_ptr<std::string>& path,
                                   const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request,
                                   std::shared_ptr<std::string>& status,
                                   const std::shared_ptr<QvfsxClientCallBase>& call) override;
  std::shared_ptr<QvfsxBlockletCacheReader> createBlockletCacheReader(
      const std::shared_ptr<QvfsxReadCacheContext>& context) override;
  std::shared_ptr<QvfsxBlockletLocationFetcher> createBlockletLocationFetcher(
      const std::shared_ptr<QvfsxReadCacheContext>& context) override;
  std::shared_ptr<QvfsxOnReadCacheWriter> createOnReadCacheWriter(
      const std::shared_ptr<QvfsxWriteCacheContext>& context) override;
  int32_t cache(const std::shared_ptr<FileList>& files, const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                bool loadMemory, bool skipCached, int32_t replica, bool shouldPin) override;
  std::shared_ptr<QvfsxOnWriteCacheWriter> createOnWriteCacheWriter(
      const std::shared_ptr<QvfsxWriteCacheContext>& context) override;

  // Null after stop.
  std::shared_ptr<QvfsxDistCacheNsRpcClient> getNssRpcClient() const override;
  // The client of the configured storage address (the node on the client's own host); null
  // without a storage address or after stop. Not one of the per-address clients.
  std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient() const override;
  // The client of a node address, made and started on first use (also after stop), outside the
  // table's lock. A client whose RPC client could not be made is returned but not kept (the next
  // request tries again), unless the address is not host:port.
  std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient(const std::shared_ptr<std::string>& address) override;
  // The client of the address with calls bounded as asked, made on first use (outside the lock)
  // and kept per address and time-out once it got its RPC client (a table of its own, emptied by
  // stop as the others, and when it reaches 1024); null unless the address is host:port.
  std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient(const std::shared_ptr<std::string>& address,
                                                              int64_t timeoutMs) override;
  // The same for a peer; null unless the address is host:port. The table of peer clients is
  // emptied when it holds 1024 (peer addresses come from trackers).
  std::shared_ptr<QvfsxClientP2PRpcClient> getClientRpcClient(const std::shared_ptr<std::string>& address) override;
  std::shared_ptr<QvfsxStreamRpcClient> getTransferClient() const override;
  // Makes the peer-to-peer part with the engine's part factory unless there is one (one at a
  // time): empty when there is one afterwards, else what the factory refused, with no part kept;
  // 13008 for an engine given no factory.
  QvoHandleCtx initP2PManager();
  // Null until a peer-to-peer part was made, and after stop.
  std::shared_ptr<QvfsxCacheEnginePart> getP2PPart() const { return std::atomic_load(&_p2pPart); }
  std::shared_ptr<QvfsxDistBlockletCacheConnector> getBlockletConnector() const;
  std::shared_ptr<QvfsxDistSliceletCacheConnector> getSliceletConnector() const;
  // The waits and clocks of the cache commands this engine runs (the system's unless set).
  void setExecutorTiming(std::shared_ptr<const QvfsxCacheExecutorTiming> timing);
  std::shared_ptr<const QvfsxCacheExecutorTiming> getExecutorTiming() const;
  const std::shared_ptr<QvfsxCacheConnectorOptions>& getOptions() const { return _options; }

  int startCount() const { return _starts.load(); }
  int stopCount() const { return _stops.load(); }
  int nodeUpdateCount() const { return _nodeUpdates.load(); }

 private:
  std::shared_ptr<QvfsxCacheConnectorOptions> _options;
  Makers _makers;  // handed to the blocklet connector by init
  // The connectors and the fixed clients, guarded by _partsLock: stop may run while calls read them.
  mutable std::mutex _partsLock;
  std::shared_ptr<QvfsxDistBlockletCacheConnector> _blockletConnector;
  std::shared_ptr<QvfsxDistSliceletCacheConnector> _sliceletConnector;
  std::shared_ptr<QvfsxDistCacheNsRpcClient> _nssRpcClient;
  std::shared_ptr<QvfsxDistCacheStsRpcClient> _stsRpcClient;
  std::shared_ptr<QvfsxStreamRpcClient> _transferClient;
  QvfsxClientTable<QvfsxDistCacheStsRpcClient> _stsRpcClients;
  std::mutex _boundedLock;
  std::map<std::pair<std::string, int64_t>, std::shared_ptr<QvfsxDistCacheStsRpcClient>> _boundedStsRpcClients;
  QvfsxClientTable<QvfsxClientP2PRpcClient> _clientRpcClients;
  const P2PPartFactory _p2pFactory;
  mutable std::mutex _p2pMutex;
  std::shared_ptr<QvfsxCacheEnginePart> _p2pPart;  // atomic loads and stores
  std::shared_ptr<QvcomTimedSharedLock> _nodesLock;
  std::shared_ptr<NodeList> _nodes;
  std::atomic<int> _starts{0};
  std::atomic<int> _stops{0};
  std::atomic<int> _nodeUpdates{0};
  std::shared_ptr<const QvfsxCacheExecutorTiming> _timing;
};

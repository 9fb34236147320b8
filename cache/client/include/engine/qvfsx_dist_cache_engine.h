// The distributed cache engine: its namespace client, its storage clients (the local storage
// address's and one per node address on demand), peer clients per address, the transfer client,
// and the storage node list behind a timed lock. It counts its starts, stops and node updates.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/qvfsx_cache_engine.h"

class QvcomTimedSharedLock;
class QvfsxDistCacheNsRpcClient;
class QvfsxDistCacheStsRpcClient;
class QvfsxClientP2PRpcClient;
class QvfsxStreamRpcClient;

class QvfsxDistCacheEngine : public QvfsxCacheEngine, public std::enable_shared_from_this<QvfsxDistCacheEngine> {
 public:
  using NodeList = std::vector<std::shared_ptr<std::string>>;

  QvfsxDistCacheEngine();
  ~QvfsxDistCacheEngine() override;

  // Makes the namespace client, the local storage client when the options carry a storage
  // address, and the transfer client.
  void init(std::shared_ptr<QvfsxCacheConnectorOptions> options);
  void start() override;
  // Stops and drops the clients; the tables of node storage clients and peer clients are emptied.
  void stop() override;

  std::shared_ptr<QvfsxDistCacheNsRpcClient> getNssRpcClient() const;
  std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient() const;
  // The client of a node address, made and started on first use.
  std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient(const std::shared_ptr<std::string>& address);
  std::shared_ptr<QvfsxClientP2PRpcClient> getClientRpcClient(const std::shared_ptr<std::string>& address);
  std::shared_ptr<QvfsxStreamRpcClient> getTransferClient() const;
  const std::shared_ptr<QvfsxCacheConnectorOptions>& getOptions() const { return _options; }

  // Replaces the node list under the write lock (an absent list too); WARNING "Failed to get
  // lock for updating nodes, perhaps dead lock" and the old list when the lock is not obtained.
  void updateNodes(const std::shared_ptr<NodeList>& nodes);
  std::shared_ptr<NodeList> getNodes() const;

  int startCount() const { return _starts.load(); }
  int stopCount() const { return _stops.load(); }
  int nodeUpdateCount() const { return _nodeUpdates.load(); }

 private:
  std::shared_ptr<QvfsxCacheConnectorOptions> _options;
  std::shared_ptr<QvfsxDistCacheNsRpcClient> _nsClient;
  std::shared_ptr<QvfsxDistCacheStsRpcClient> _stsClient;
  std::shared_ptr<QvfsxStreamRpcClient> _transferClient;
  mutable std::mutex _clientsLock;  // guards the three members above
  std::mutex _stsLock;
  std::unordered_map<std::string, std::shared_ptr<QvfsxDistCacheStsRpcClient>> _stsClients;
  std::mutex _peerLock;
  std::unordered_map<std::string, std::shared_ptr<QvfsxClientP2PRpcClient>> _peerClients;
  std::shared_ptr<QvcomTimedSharedLock> _nodesLock;
  std::shared_ptr<NodeList> _nodes;
  std::atomic<int> _starts{0};
  std::atomic<int> _stops{0};
  std::atomic<int> _nodeUpdates{0};
};

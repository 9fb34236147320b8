// The connection of a cache store to one cache cluster: the RPC clients of its namespace service
// and storage services, the connect and heartbeat timer, the distributed cache engine (made by
// the engine maker the connector was given), and the tables the timer fills (client identity,
// mount points, cache sets), with the time the cluster last answered a heartbeat. Members that
// stop drops are read and replaced atomically, so a caller on another thread keeps what it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_table.h"

class QvfsxStoreConfig;
class QvfsxClientNsRpcClient;
class QvfsxClientStsRpcClient;
class QvfsxClientTimerService;
class QvfsxClient;
class QvfsxClientMountPointsManager;
class QvfsxCacheSetManager;

class QvfsxClientNsConnector : public std::enable_shared_from_this<QvfsxClientNsConnector> {
 public:
  // Without settings: nothing is made (the setters fill it in), and start makes no engine.
  QvfsxClientNsConnector();
  // Makes the namespace RPC client, and the local storage client when vozedevo.storage.port is
  // above 0; starts nothing. `engines` makes the engines at start.
  QvfsxClientNsConnector(std::shared_ptr<QvfsxStoreConfig> config, QvfsxCacheEngineMaker engines);
  virtual ~QvfsxClientNsConnector();

  // Once: tables, cache engine, timer; then the RPC clients and the timer start.
  void start();
  // Stops and drops what start made; the connector does not start again.
  void stop();
  // The timer's namespace connection state; false without a timer.
  virtual bool isConnected();
  bool equals(const QvfsxClientNsConnector& other) const;

  const std::shared_ptr<QvfsxStoreConfig>& getConfig() const { return _config; }
  void setConfig(std::shared_ptr<QvfsxStoreConfig> c) { _config = std::move(c); }
  std::shared_ptr<std::string> getNsRpcAddress() const { return _nsAddress; }
  std::shared_ptr<std::string> getStorageAddress() const { return _storageAddress; }

  std::shared_ptr<QvfsxClientNsRpcClient> getNamespaceRpcClient() const { return std::atomic_load(&_nsClient); }
  void setNamespaceRpcClient(std::shared_ptr<QvfsxClientNsRpcClient> c) { std::atomic_store(&_nsClient, std::move(c)); }
  std::shared_ptr<QvfsxClientStsRpcClient> getClientStsRpcClient() const { return std::atomic_load(&_stsClient); }
  void setClientStsRpcClient(std::shared_ptr<QvfsxClientStsRpcClient> c) {
    std::atomic_store(&_stsClient, std::move(c));
  }
  // The storage client of the address, made and started on first request.
  std::shared_ptr<QvfsxClientStsRpcClient> getClientStsRpcClient(const std::shared_ptr<std::string>& address);

  std::shared_ptr<QvfsxClientTimerService> getTimerService() const { return std::atomic_load(&_timer); }
  std::shared_ptr<QvfsxClient> getClient() const { return std::atomic_load(&_client); }
  std::shared_ptr<QvfsxCacheEngine> getDistCacheConnector() const { return std::atomic_load(&_distEngine); }
  std::shared_ptr<QvfsxCacheEngine> getLocalCacheConnector() const { return std::atomic_load(&_localEngine); }
  // The local engine when the local data cache is on and one exists, else the distributed one.
  std::shared_ptr<QvfsxCacheEngine> getCacheConnector() const;
  std::shared_ptr<QvfsxClientMountPointsManager> getMountPointsManager() const { return std::atomic_load(&_mounts); }
  std::shared_ptr<QvfsxCacheSetManager> getCacheSetManager() const { return std::atomic_load(&_cacheSets); }

  // When the last heartbeat was answered, on clockMs(); 0 before the first.
  int64_t getLastUpdateTime() const { return _lastUpdateTime.load(); }
  void setLastUpdateTime(int64_t ms) { _lastUpdateTime.store(ms); }
  // The clock of the last update time: milliseconds of the monotonic clock (never 0), which a
  // change of the wall clock does not move.
  static int64_t clockMs();

 private:
  std::shared_ptr<QvfsxStoreConfig> _config;
  QvfsxCacheEngineMaker _engines;
  std::shared_ptr<std::string> _nsAddress;
  std::shared_ptr<std::string> _storageAddress;
  std::shared_ptr<QvfsxClientNsRpcClient> _nsClient;
  std::shared_ptr<QvfsxClientStsRpcClient> _stsClient;
  QvfsxClientTable<QvfsxClientStsRpcClient> _stsClients;
  std::shared_ptr<QvfsxClientTimerService> _timer;
  std::shared_ptr<QvfsxClient> _client;
  std::shared_ptr<QvfsxCacheEngine> _distEngine;
  std::shared_ptr<QvfsxCacheEngine> _localEngine;
  std::shared_ptr<QvfsxClientMountPointsManager> _mounts;
  std::shared_ptr<QvfsxCacheSetManager> _cacheSets;
  std::mutex _startLock;
  std::atomic<bool> _started{false};
  std::atomic<int64_t> _lastUpdateTime{0};
};

// The process-wide source of connectors. With vozedevo.namespace.connector.reuse.enable, runtimes
// naming the same namespace addresses (in any order, blanks ignored) share one connector, which
// keeps running until shutdown; otherwise each runtime gets a connector of its own, stopped with
// its runtime or, when the runtime is still running then, by shutdown.
class QvfsxClientNsConnectorFactory {
 public:
  // Never destroyed: connectors still running at exit are stopped by shutdown (called by an
  // exit handler registered before the first connector starts), not by a static destructor that
  // could run after the logger and the metrics are gone.
  static std::shared_ptr<QvfsxClientNsConnectorFactory> getInstance();

  // A shared connector is made, with `engines`, by the first runtime that asks for it; the
  // runtimes after it share its engines.
  std::shared_ptr<QvfsxClientNsConnector> getNsConnector(const std::shared_ptr<QvfsxStoreConfig>& config,
                                                         const QvfsxCacheEngineMaker& engines);
  // Stops the connector unless reuse is enabled in `config`.
  void stopNsConnector(const std::shared_ptr<QvfsxStoreConfig>& config,
                       const std::shared_ptr<QvfsxClientNsConnector>& connector);
  // Stops every shared connector, in table order, and empties the table; then every connector of
  // its own that runs still (its runtime was never stopped: a store left open at exit).
  void shutdown();

  // The addresses of a list as the RPC client reads it: the pieces between commas, trimmed of
  // white space, empty ones dropped.
  static std::vector<std::string> addressesOf(const std::string& addresses);
  // True when the list names at least one address and each is "host:port".
  static bool namesServers(const std::string& addresses);
  // The key of an address list: its addresses sorted and joined with ",".
  static std::string connectorKey(const std::string& addresses);
  std::size_t sharedCount();

 private:
  std::mutex _mutex;
  std::unordered_map<std::string, std::shared_ptr<QvfsxClientNsConnector>> _connectors;
  std::vector<std::weak_ptr<QvfsxClientNsConnector>> _unshared;  // started without reuse, not yet stopped
};

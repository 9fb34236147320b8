// The runtime of the distributed-cache client for one cache store: loads the store's settings,
// sets up the process-wide client services, keeps the open-stream registry and the namespace
// connector, and decides whether the cluster still counts as reachable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/qvfsx_cache_engine.h"
#include "core/qvo_options.h"

class QvoStoreConfig;
class QvfsxStoreConfig;
class QvfsxClientNsConnector;
class QvfsxStreamResourceManager;
class QvcomTmpfileCleaner;
class QvfsxClientBackendService;
class QvfsxClientMountPointsManager;
class QvfsxCacheSetManager;
class QvfsxClient;

class QvfsxClientMain : public std::enable_shared_from_this<QvfsxClientMain> {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds on QvfsxClientNsConnector::clockMs()

  // `engines` makes the cache engines of the connector this runtime starts (the store system
  // hands down the engine factory's).
  QvfsxClientMain(std::shared_ptr<QvoStoreConfig> config, QvfsxCacheEngineMaker engines);
  virtual ~QvfsxClientMain();

  void init(std::shared_ptr<std::string> loginUser);
  // Failures (a malformed setting: 1008) are reported in ctx; they end the start after loading.
  void start(const QvoHandleCtxPtr& ctx);
  // Closes the open streams and drops every member; safe to call more than once.
  void stop();
  bool stopped() const { return _stopped.load(); }
  bool hasCapOf(int, const char*) const { return true; }
  // The runtime serves no peers: false, unless a test has made it report a started service.
  bool startClientService() const { return _clientServiceForTests.load(); }

  // Getters load the members atomically, so a concurrent stop cannot free what a caller holds.
  std::shared_ptr<QvfsxStoreConfig> getClientSessionConfig() const { return std::atomic_load(&_sessionConfig); }
  std::shared_ptr<QvfsxStreamResourceManager> getStreamManager() const { return std::atomic_load(&_streams); }
  std::shared_ptr<QvfsxClientBackendService> getBackendService() const { return std::atomic_load(&_backend); }
  // ERROR "Namespace connector is nullptr" and null without a connector.
  std::shared_ptr<QvfsxClientNsConnector> getNsConnector() const;
  // What the connector holds; the same ERROR and null without a connector.
  std::shared_ptr<QvfsxCacheEngine> getDistCacheConnector() const;
  std::shared_ptr<QvfsxCacheEngine> getLocalCacheConnector() const;
  std::shared_ptr<QvfsxCacheEngine> getCacheConnector() const;
  std::shared_ptr<QvfsxClientMountPointsManager> getClientMountPointsManager() const;
  std::shared_ptr<QvfsxCacheSetManager> getCacheSetManager() const;
  std::shared_ptr<QvfsxClient> getClient() const;
  // Puts a connector in place of the one start takes from the connector factory.
  void attachNsConnector(std::shared_ptr<QvfsxClientNsConnector> connector) {
    std::atomic_store(&_connector, std::move(connector));
  }
  std::shared_ptr<std::string> getLoginUser() const { return std::atomic_load(&_loginUser); }
  bool supportTarvoStorage() const;
  std::atomic<int64_t>& getUploadConcurrency() { return _flushLocalBudget; }

  // False with 11007 "server not connected" without a connector, or when the fallback is on and
  // the last answered heartbeat lies more than the fallback interval in the past (monotonic clock).
  bool checkConnectedValid(const QvoHandleCtxPtr& ctx) const;

  // Test seams: the clock of the connection check; whether a start requested the coroutine pool.
  void setClock(Clock clock) { _clock = std::move(clock); }
  // Lets startClientService report success; the library never sets it.
  void setClientServiceForTests(bool started) { _clientServiceForTests.store(started); }
  static bool coroutinePoolRequested();
  static std::shared_ptr<QvcomTmpfileCleaner> tmpfileCleaner();

 private:
  int64_t nowMs() const;

  std::shared_ptr<QvoStoreConfig> _config;
  QvfsxCacheEngineMaker _engines;
  std::shared_ptr<QvfsxStoreConfig> _sessionConfig;
  std::shared_ptr<QvfsxClientBackendService> _backend;
  std::shared_ptr<QvfsxClientNsConnector> _connector;
  std::atomic<bool> _stopped{false};
  std::mutex _lifecycle;
  std::shared_ptr<std::string> _loginUser;
  std::shared_ptr<QvfsxStreamResourceManager> _streams;
  std::shared_ptr<QvcomTmpfileCleaner> _cleaner;  // this runtime's share of the process's cleaner
  bool _fallbackEnabled = false;
  int64_t _fallbackInterval = 0;
  std::atomic<int64_t> _flushLocalBudget{0};
  Clock _clock;
  std::atomic<bool> _clientServiceForTests{false};
};

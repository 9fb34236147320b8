#include "client/qvfsx_client_main.h"

#include <algorithm>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_storage_volume.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_resource_manager_conf.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"

namespace {

constexpr int32_t kServerNotConnected = 11007;
constexpr const char* kNamespaceAddressSetting = "vozedevo.namespace.rpc.address";

std::mutex& cleanerLock() {
  static std::mutex m;
  return m;
}
// The runtimes that use the cleaner own it; its thread ends when the last of them stops.
std::weak_ptr<QvcomTmpfileCleaner>& cleanerSlot() {
  static std::weak_ptr<QvcomTmpfileCleaner> cleaner;
  return cleaner;
}
std::atomic<bool> gCoroutinePoolRequested{false};
// Block size of the first runtime, whose geometry is the process's.
std::atomic<int32_t> gFirstBlockSizeMb{0};

std::shared_ptr<QvcomTmpfileCleaner> startCleaner(const QvfsxStoreConfig& conf) {
  const int32_t hours = conf.getTmpCleanerMinHours();
  std::shared_ptr<QvcomTmpfileCleaner> cleaner;
  {
    std::lock_guard<std::mutex> lock(cleanerLock());
    cleaner = cleanerSlot().lock();
    if (!cleaner) {
      VLOG(99) << "Tmp file cleaner enabled, start cleaner with min clean hour " << hours;
      cleaner = std::make_shared<QvcomTmpfileCleaner>(hours, std::make_shared<std::string>("obj-write-"));
      cleaner->start();
      cleanerSlot() = cleaner;
    }
  }
  cleaner->addDirs(std::make_shared<std::vector<std::shared_ptr<std::string>>>(conf.getDataDirs()));
  return cleaner;
}

}  // namespace

QvfsxClientMain::QvfsxClientMain(std::shared_ptr<QvoStoreConfig> config, QvfsxCacheEngineMaker engines)
    : _config(std::move(config)), _engines(std::move(engines)) {}

QvfsxClientMain::~QvfsxClientMain() { VLOG(99) << "Deconstruct QvfsxClientMain"; }

bool QvfsxClientMain::coroutinePoolRequested() { return gCoroutinePoolRequested.load(); }

std::shared_ptr<QvcomTmpfileCleaner> QvfsxClientMain::tmpfileCleaner() {
  std::lock_guard<std::mutex> lock(cleanerLock());
  return cleanerSlot().lock();
}

void QvfsxClientMain::init(std::shared_ptr<std::string> loginUser) { std::atomic_store(&_loginUser, std::move(loginUser)); }

int64_t QvfsxClientMain::nowMs() const { return _clock ? _clock() : QvfsxClientNsConnector::clockMs(); }

void QvfsxClientMain::start(const QvoHandleCtxPtr& ctx) {
  const int64_t begin = QvfsxClientNsConnector::clockMs();
  auto conf = std::make_shared<QvfsxStoreConfig>();
  std::atomic_store(&_sessionConfig, conf);
  conf->loadFrom(ctx, _config);
  if (ctx && !ctx->isOk()) return;
  // An empty list runs without a cluster; any other must name servers the RPC client can reach.
  const auto addresses = conf->getNamespaceAddresses();
  if (!addresses->empty() && !QvfsxClientNsConnectorFactory::namesServers(*addresses)) {
    if (ctx) {
      QvoOptionCheckers::fail(ctx, conf->givenKey(kNamespaceAddressSetting), *addresses,
                              "host:port, or several of them separated by commas.");
    }
    return;
  }

  const int32_t blockSizeMb = conf->getBlockSizeMb();
  int32_t expected = 0;
  if (!gFirstBlockSizeMb.compare_exchange_strong(expected, blockSizeMb) && expected != blockSizeMb) {
    LOG(WARNING) << "Block size " << blockSizeMb << " MiB of this store is ignored: the process keeps "
                 << expected << " MiB";
  }
  QvfsxBlockletConf::initGlobalConf(blockSizeMb);
  // The short-circuit data directories are the process's; a store that names none keeps them.
  if (conf->contains(QvfsxLocalDataDirs::kSettingKey)) {
    QvfsxLocalDataDirs::set(conf->getString(QvfsxLocalDataDirs::kSettingKey, ""));
  }

  auto backend = std::make_shared<QvfsxClientBackendService>(conf);
  backend->start();
  backend->setUser(getLoginUser());
  std::atomic_store(&_backend, backend);

  const int32_t uploadThreads = conf->getVosUploadThreads();
  const int32_t downloadThreads = conf->getVosDownloadThreads();
  const int32_t uploadQueue = conf->getVosUploadQueueSize();
  const int32_t executors = conf->getAsyncExecutorNumber();
  if (conf->isUploadAsyncEnable() || conf->isDownloadAsyncEnable()) {
    VLOG(2) << "init coroutine executor number: " << executors;
    qvrt::coro::globalIoContextPool(static_cast<std::size_t>(std::max(executors, 1)));
    gCoroutinePoolRequested.store(true);
  }
  const int32_t uploadCoroutines = std::max(conf->getUploadAsyncConcurrency(), uploadThreads);
  VLOG(2) << "init coroutine async max upload concurrency: " << uploadCoroutines;
  const int32_t downloadCoroutines = std::max(conf->getDownloadAsyncConcurrency(), downloadThreads);
  VLOG(2) << "init coroutine async max download concurrency: " << downloadCoroutines;
  QvcomResourceManagerConf rm;
  rm.uploadCoroutines = uploadCoroutines;
  rm.downloadCoroutines = downloadCoroutines;
  rm.uploadThreads = uploadThreads;
  rm.uploadQueueSize = uploadQueue;
  rm.downloadThreads = downloadThreads;
  QvcomResourceManager::Instance().init(rm);

  auto& core = QvoStoreCore::getInstance();
  core.getMemoryPoolService()->setPoolSizeMaxBytes(conf->getMemoryPoolSize());
  core.getMemoryPoolService()->setMemoryBufferSizeMaxRatio(conf->getBufferSizeMaxRatio());
  core.getMemoryPoolService()->setMemoryBufferSizeMinRatio(conf->getBufferSizeMinRatio());
  QvoIOBufferServiceConf io;
  io.backgroundThreadEnable = conf->getBufferBackgroundEnable();
  io.backgroundIntervalMs = conf->getBufferBackgroundInterval();
  io.shrinkIntervalMs = conf->getBufferShrinkInterval();
  io.acquireWaitIntervalMs = conf->getBufferAcquireWaitInterval();
  io.acquireWaitTotalMs = conf->getBufferAcquireWaitTotalTime();
  core.getIOBufferService()->init(ctx, io);

  if (conf->getNamespaceAddresses()->empty()) {
    LOG(WARNING) << "Find empty namespace address, skip to start QvfsxClientMain.";
  } else {
    std::atomic_store(&_connector, QvfsxClientNsConnectorFactory::getInstance()->getNsConnector(conf, _engines));
  }

  if (conf->enableTmpfileCleaner()) std::atomic_store(&_cleaner, startCleaner(*conf));

  std::atomic_store(&_streams, std::make_shared<QvfsxStreamResourceManager>(conf->getStreamIdleTime()));
  _fallbackEnabled = conf->fallbackEnable();
  _fallbackInterval = conf->getClientFallbackInterval();
  VLOG(99) << "Client fallback timeout is " << _fallbackInterval << " ms";
  _flushLocalBudget.store(conf->getFlushLocalMaxThreads());
  VLOG(99) << "Client flush localMaxThreads is " << conf->getFlushLocalMaxThreads();
  LOG(INFO) << "QvfsxClientMain start cost " << QvfsxClientNsConnector::clockMs() - begin << " ms";
}

void QvfsxClientMain::stop() {
  const int64_t begin = QvfsxClientNsConnector::clockMs();
  std::lock_guard<std::mutex> lock(_lifecycle);
  if (!_stopped.exchange(true)) {
    if (auto streams = std::atomic_exchange(&_streams, std::shared_ptr<QvfsxStreamResourceManager>())) {
      streams->closeAll();
    }
    if (auto backend = std::atomic_exchange(&_backend, std::shared_ptr<QvfsxClientBackendService>())) {
      backend->stop();
    }
    if (auto connector = std::atomic_exchange(&_connector, std::shared_ptr<QvfsxClientNsConnector>())) {
      QvfsxClientNsConnectorFactory::getInstance()->stopNsConnector(std::atomic_load(&_sessionConfig), connector);
    }
    std::atomic_store(&_sessionConfig, std::shared_ptr<QvfsxStoreConfig>());
    std::atomic_store(&_cleaner, std::shared_ptr<QvcomTmpfileCleaner>());
  }
  LOG(INFO) << "QvfsxClientMain stop cost " << QvfsxClientNsConnector::clockMs() - begin << " ms";
}

std::shared_ptr<QvfsxClientNsConnector> QvfsxClientMain::getNsConnector() const {
  auto connector = std::atomic_load(&_connector);
  if (!connector) LOG(ERROR) << "Namespace connector is nullptr";
  return connector;
}

namespace {

// What the connector holds, or null without a connector.
template <typename T>
std::shared_ptr<T> held(const std::shared_ptr<QvfsxClientNsConnector>& c,
                        std::shared_ptr<T> (QvfsxClientNsConnector::*get)() const) {
  return c ? (c.get()->*get)() : nullptr;
}

}  // namespace

std::shared_ptr<QvfsxCacheEngine> QvfsxClientMain::getDistCacheConnector() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getDistCacheConnector);
}

std::shared_ptr<QvfsxCacheEngine> QvfsxClientMain::getLocalCacheConnector() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getLocalCacheConnector);
}

std::shared_ptr<QvfsxCacheEngine> QvfsxClientMain::getCacheConnector() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getCacheConnector);
}

std::shared_ptr<QvfsxClientMountPointsManager> QvfsxClientMain::getClientMountPointsManager() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getMountPointsManager);
}

std::shared_ptr<QvfsxCacheSetManager> QvfsxClientMain::getCacheSetManager() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getCacheSetManager);
}

std::shared_ptr<QvfsxClient> QvfsxClientMain::getClient() const {
  return held(getNsConnector(), &QvfsxClientNsConnector::getClient);
}

bool QvfsxClientMain::supportTarvoStorage() const {
  auto conf = getClientSessionConfig();
  return conf && conf->getStoragePort() > 0;
}

bool QvfsxClientMain::checkConnectedValid(const QvoHandleCtxPtr& ctx) const {
  auto connector = std::atomic_load(&_connector);
  if (!connector) {
    if (ctx) ctx->setError(kServerNotConnected, "server not connected");
    return false;
  }
  const int64_t last = connector->getLastUpdateTime();
  if (last == 0) return true;
  // Both times are on the connector's monotonic clock; a last update after now counts as no time.
  const int64_t now = nowMs();
  const int64_t elapsed = now > last ? now - last : 0;
  VLOG(99) << "ClientMain checkConnect dur " << elapsed << " fallbackTimeout " << _fallbackInterval;
  if (_fallbackEnabled && elapsed > _fallbackInterval) {
    if (ctx) ctx->setError(kServerNotConnected, "server not connected");
    return false;
  }
  return true;
}

#include "p2p/qvfsx_p2p_manager.h"

#include <strings.h>

#include "client/qvfsx_store_config.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/vev2_glog.h"
#include "p2p/qvfsx_p2p_downloaders.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_recorder.h"
#include "p2p/qvfsx_p2p_storage.h"

namespace {

constexpr int32_t kRefused = 11001;

bool isType(const std::shared_ptr<std::string>& type, const char* name) {
  return type && strcasecmp(type->c_str(), name) == 0;
}

std::string typeText(const std::shared_ptr<std::string>& type) { return type ? *type : std::string("NULL"); }

QvoHandleCtx refuse(const std::string& message) {
  LOG(ERROR) << message;
  return QvoHandleCtx(kRefused, std::make_shared<std::string>(message));
}

}  // namespace

QvfsxP2PRandom::QvfsxP2PRandom() : _engine(std::random_device()()) {}

void QvfsxP2PRandom::seed(uint64_t seed) {
  std::lock_guard<std::mutex> lock(_mutex);
  _engine.seed(seed);
}

int64_t QvfsxP2PRandom::range(int64_t low, int64_t high) {
  std::lock_guard<std::mutex> lock(_mutex);
  return std::uniform_int_distribution<int64_t>(low, high)(_engine);
}

QvfsxP2PManager::QvfsxP2PManager(const std::shared_ptr<QvfsxDistCacheEngine>& engine,
                                 std::shared_ptr<QvfsxStoreConfig> config)
    : _engine(engine), _config(std::move(config)) {}

QvfsxP2PManager::~QvfsxP2PManager() { stopThreadPool(); }

QvoHandleCtx QvfsxP2PManager::init() { return QvfsxP2PManagerController::init(shared_from_this()); }

bool QvfsxP2PManager::startThreadPool() {
  if (getThreadPool()) return true;
  std::lock_guard<std::mutex> lock(_poolMutex);
  if (getThreadPool()) return true;
  return QvfsxP2PManagerController::createThreadPool(shared_from_this());
}

void QvfsxP2PManager::stopThreadPool() {
  std::lock_guard<std::mutex> lock(_poolMutex);
  auto pool = std::atomic_exchange(&_threadPool, std::shared_ptr<QvcomFixedThreadPool>());
  if (pool) pool->stop();
}

bool QvfsxP2PManagerController::createThreadPool(const std::shared_ptr<QvfsxP2PManager>& manager) {
  if (!manager || !manager->_options) return false;
  const int32_t size = manager->_options->_threadPoolSize;
  const int32_t queue = manager->_options->_threadPoolQueueSize;
  if (size <= 0 || queue <= 0) return false;
  auto pool = std::make_shared<QvcomFixedThreadPool>(std::make_shared<std::string>("P2P Thread Pool"), size, queue);
  pool->start();
  std::atomic_store(&manager->_threadPool, std::move(pool));
  return true;
}

QvoHandleCtx QvfsxP2PManagerController::init(const std::shared_ptr<QvfsxP2PManager>& manager) {
  const auto& engine = manager->_engine;
  const auto& config = manager->_config;
  auto options = std::make_shared<QvfsxP2POptions>(config);
  // Lengths first: a length of 0 or less would divide by zero in the offset arithmetic.
  if (options->getBlockletLen() <= 0 || options->getObjectLen() <= 0) {
    return refuse("P2P blocklet and object length must be positive");
  }
  if (options->_cacheObjectLimit <= 0) {
    return refuse("P2P Cache capacity is smaller than P2P Object size " + std::to_string(options->getObjectLen()));
  }
  if (options->_downloadConcurrency <= 0) return refuse("P2P download concurrency must be larger than 1");
  if (options->_downloadConcurrency > options->_cacheObjectLimit) {
    return refuse("P2P download concurrency must be no larger than the maximum cache object number " +
                  std::to_string(options->_cacheObjectLimit));
  }
  std::shared_ptr<QvfsxP2PStorage> storage;
  if (isType(options->_storageType, "memory")) {
    storage = std::make_shared<QvfsxP2PStorageMemoryImpl>(options);
  } else {
    return refuse("Unsupported P2P storage backend type: " + typeText(options->_storageType));
  }
  std::shared_ptr<QvfsxP2PDownloader> downloader;
  if (isType(options->_downloaderType, "simple")) {
    downloader = std::make_shared<QvfsxP2PSimpleDownloader>(engine, options);
  } else if (isType(options->_downloaderType, "concurrent")) {
    downloader = std::make_shared<QvfsxP2PConcurrentDownloader>(engine, options);
  } else {
    return refuse("Unsupported P2P downloader type: " + typeText(options->_downloaderType));
  }
  std::shared_ptr<QvfsxP2PRecorder> recorder;
  if (isType(options->_recorderType, "log")) {
    recorder = std::make_shared<QvfsxP2PRecorderLogImpl>(options);
  } else if (isType(options->_recorderType, "buffer")) {
    recorder = std::make_shared<QvfsxP2PRecorderBufferImpl>(options);
  } else {
    return refuse("Unsupported P2P recorder type: " + typeText(options->_recorderType));
  }
  manager->_options = options;
  manager->_storage = std::move(storage);
  manager->_downloader = std::move(downloader);
  manager->_recorder = std::move(recorder);
  LOG(INFO) << "Initialize manager with storage backend type: " << *options->_storageType
            << ", storage cache object limit: " << options->_cacheObjectLimit
            << ", downloader type: " << *options->_downloaderType
            << ", downloader concurrency: " << options->_downloadConcurrency
            << ", downloader wait timeout (s): " << options->_downloadWaitTimeout;
  if (config && config->getBool("test.p2p.manager.global", false)) instance()->add(manager);
  return QvoHandleCtx();
}

const std::shared_ptr<QvfsxP2PManagerController>& QvfsxP2PManagerController::instance() {
  static const auto controller = std::make_shared<QvfsxP2PManagerController>();
  return controller;
}

void QvfsxP2PManagerController::add(std::shared_ptr<QvfsxP2PManager> manager) {
  std::lock_guard<std::mutex> lock(_mutex);
  _managers.push_back(std::move(manager));
}

bool QvfsxP2PManagerController::getByIndex(std::size_t index, std::shared_ptr<QvfsxP2PManager>& out) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (index >= _managers.size()) return false;
  out = _managers[index];
  return true;
}

void QvfsxP2PManagerController::clearList() {
  std::lock_guard<std::mutex> lock(_mutex);
  _managers.clear();
}

bool QvfsxP2PManagerController::get(std::size_t index, std::shared_ptr<QvfsxP2PManager>& out) {
  return instance()->getByIndex(index, out);
}

void QvfsxP2PManagerController::clear() { instance()->clearList(); }

#include "core/qvcom_resource_manager.h"

#include <string>

#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/vev2_glog.h"

namespace {

std::shared_ptr<QvcomFixedThreadPool> startDetachedPool(const char* name, int32_t threads, int32_t queueSize) {
  auto pool = std::make_shared<QvcomFixedThreadPool>(std::make_shared<std::string>(name), threads, queueSize);
  pool->start();
  pool->detach();
  return pool;
}

}  // namespace

QvcomResourceManager& QvcomResourceManager::Instance() {
  static QvcomResourceManager instance;
  return instance;
}

QvcomResourceManager::QvcomResourceManager() = default;
QvcomResourceManager::~QvcomResourceManager() = default;

void QvcomResourceManager::init(QvcomResourceManagerConf conf) {
  uploadCoroutineLimit_.store(conf.uploadCoroutines);
  downloadCoroutineLimit_.store(conf.downloadCoroutines);
  uploadThreads_.store(conf.uploadThreads);
  uploadQueueSize_.store(conf.uploadQueueSize);
  downloadThreads_.store(conf.downloadThreads);
  downloadQueueSize_.store(kDownloadQueueSize);
}

QvcomResourceManagerConf QvcomResourceManager::getConf() const {
  QvcomResourceManagerConf conf;
  conf.uploadCoroutines = uploadCoroutineLimit_.load();
  conf.downloadCoroutines = downloadCoroutineLimit_.load();
  conf.uploadThreads = uploadThreads_.load();
  conf.uploadQueueSize = uploadQueueSize_.load();
  conf.downloadThreads = downloadThreads_.load();
  conf.downloadQueueSize = downloadQueueSize_.load();
  return conf;
}

std::shared_ptr<QvcomCoroutineController> QvcomResourceManager::getUploadCoroutineController() {
  if (auto c = uploadController_.load()) {
    return c;
  }
  std::lock_guard<std::mutex> lock(uploadControllerMutex_);
  auto c = uploadController_.load();
  if (!c) {
    const int32_t limit = uploadCoroutineLimit_.load();
    VLOG(99) << "Start upload coroutine controller, coroutines limit " << limit;
    c = std::make_shared<QvcomCoroutineController>();
    c->init(limit);
    uploadController_.exchange(c);
  }
  return c;
}

std::shared_ptr<QvcomCoroutineController> QvcomResourceManager::getDownloadCoroutineController() {
  if (auto c = downloadController_.load()) {
    return c;
  }
  std::lock_guard<std::mutex> lock(downloadControllerMutex_);
  auto c = downloadController_.load();
  if (!c) {
    const int32_t limit = downloadCoroutineLimit_.load();
    VLOG(99) << "Start download coroutine controller, coroutines limit " << limit;
    c = std::make_shared<QvcomCoroutineController>();
    c->init(limit);
    downloadController_.exchange(c);
  }
  return c;
}

std::shared_ptr<QvcomFixedThreadPool> QvcomResourceManager::getUploadThreadPool() {
  if (auto p = uploadPool_.load()) {
    return p;
  }
  std::lock_guard<std::mutex> lock(uploadPoolMutex_);
  auto p = uploadPool_.load();
  if (!p) {
    const int32_t threads = uploadThreads_.load();
    const int32_t queueSize = uploadQueueSize_.load();
    VLOG(99) << "Start upload thread pool, threads " << threads << ", queue size " << queueSize;
    p = startDetachedPool("SdkObjectUpload", threads, queueSize);
    uploadPool_.exchange(p);
  }
  return p;
}

std::shared_ptr<QvcomFixedThreadPool> QvcomResourceManager::getDownloadThreadPool() {
  if (auto p = downloadPool_.load()) {
    return p;
  }
  std::lock_guard<std::mutex> lock(downloadPoolMutex_);
  auto p = downloadPool_.load();
  if (!p) {
    const int32_t threads = downloadThreads_.load();
    const int32_t queueSize = downloadQueueSize_.load();
    VLOG(99) << "Start download thread pool, threads " << threads << ", queue size " << queueSize;
    p = startDetachedPool("SdkObjectDownload", threads, queueSize);
    downloadPool_.exchange(p);
  }
  return p;
}

void QvcomResourceManager::reset() {
  std::shared_ptr<QvcomFixedThreadPool> upload;
  std::shared_ptr<QvcomFixedThreadPool> download;
  {
    std::lock_guard<std::mutex> lock(uploadPoolMutex_);
    upload = uploadPool_.exchange(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(downloadPoolMutex_);
    download = downloadPool_.exchange(nullptr);
  }
  // The workers are detached: shutting the queues down lets them end once the queued work is done.
  if (upload) upload->stop();
  if (download) download->stop();
}

#include "p2p/qvfsx_p2p_downloaders.h"

#include <chrono>

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_reader.h"
#include "p2p/qvfsx_p2p_scheduler.h"
#include "p2p/qvfsx_p2p_start.h"

namespace {

constexpr int32_t kFailed = 13005;
constexpr int32_t kWaitedTooLong = -12345;

QvcomErrorStatus firstFailedTask(const std::shared_ptr<QvfsxP2PReadTaskList>& tasks) {
  for (const auto& t : *tasks) {
    if (t->isFail()) return QvcomErrorStatus(kFailed, "P2P read task failed.");
  }
  return QvcomErrorStatus();
}

}  // namespace

QvcomErrorStatus qvfsxMakeP2PReader(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const P2PObject& object,
                                    const std::shared_ptr<QvfsxP2PBackupReader>& backupReader,
                                    std::shared_ptr<QvfsxP2PReader>& reader) {
  const int64_t fileSize = backupReader ? backupReader->fileSize() : 0;
  auto scheduler = std::make_shared<QvfsxP2PRandomScheduler>(object, fileSize,
                                                             QvfsxP2PStart::managerOf(engine));
  auto made = std::make_shared<QvfsxP2PReader>(object, engine, std::move(scheduler), backupReader);
  auto status = made->init();
  if (status.ok()) reader = std::move(made);
  return status;
}

QvcomErrorStatus QvfsxP2PSimpleDownloader::download(const P2PObject& object,
                                                    const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                                    const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) {
  LOG(INFO) << "Received download work for path: " << QvoStrUtil::toPrint(object.getPath())
            << ", offset: " << object.getOffset() << ", task number: " << (tasks ? tasks->size() : 0);
  std::lock_guard<std::mutex> lock(_mutex);
  std::shared_ptr<QvfsxP2PReader> reader;
  auto status = qvfsxMakeP2PReader(_engine.lock(), object, backupReader, reader);
  if (!status.ok()) return status;
  status = reader->read(tasks);
  if (!status.ok()) return status;
  return tasks ? firstFailedTask(tasks) : QvcomErrorStatus();
}

// A place in the working map: taken while the object's reader is made (no reader yet), then
// holding the reader until nobody else holds it.
struct QvfsxP2PConcurrentDownloader::Slot {
  std::shared_ptr<QvfsxP2PDownloadWork> work;  // null while the reader is being made
  bool terminated() const { return work && work->isTerminated(); }
};

QvfsxP2PConcurrentDownloader::QvfsxP2PConcurrentDownloader(std::weak_ptr<QvfsxDistCacheEngine> engine,
                                                           std::shared_ptr<QvfsxP2POptions> options)
    : QvfsxP2PDownloader(std::move(engine), std::move(options)),
      _concurrencyLimit(_options ? _options->_downloadConcurrency : 5),
      _waitTimeout(_options ? _options->_downloadWaitTimeout : 60) {}

std::size_t QvfsxP2PConcurrentDownloader::workingCount() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _working.size();
}

QvcomErrorStatus QvfsxP2PConcurrentDownloader::download(const P2PObject& object,
                                                        const std::shared_ptr<QvfsxP2PReadTaskList>& tasks,
                                                        const std::shared_ptr<QvfsxP2PBackupReader>& backupReader) {
  std::size_t working = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    working = _working.size();
  }
  LOG(INFO) << "Received download work for path: " << QvoStrUtil::toPrint(object.getPath())
            << ", offset: " << object.getOffset() << ", task number: " << (tasks ? tasks->size() : 0)
            << ", with current working list size: " << working << " and background list size: " << 0;
  std::shared_ptr<QvfsxP2PReader> reader;
  auto status = acquire(object, backupReader, reader);
  if (!status.ok()) {
    if (status.code() != kWaitedTooLong) return status;
    if (_options && _options->_downloadTimeoutFailover) return backupRead(tasks, backupReader);
    return QvcomErrorStatus(kFailed, status.getErrMsg());
  }
  status = reader->read(tasks);
  reader.reset();
  release();
  if (!status.ok()) return status;
  return tasks ? firstFailedTask(tasks) : QvcomErrorStatus();
}

QvcomErrorStatus QvfsxP2PConcurrentDownloader::acquire(const P2PObject& object,
                                                       const std::shared_ptr<QvfsxP2PBackupReader>& backupReader,
                                                       std::shared_ptr<QvfsxP2PReader>& reader) {
  const auto manager = QvfsxP2PStart::managerOf(_engine.lock());
  const auto second = manager ? manager->second() : std::chrono::nanoseconds(std::chrono::seconds(1));
  const auto deadline = std::chrono::steady_clock::now() + _waitTimeout * second;
  std::unique_lock<std::mutex> lock(_mutex);
  std::shared_ptr<QvfsxP2PReader> shared;
  std::shared_ptr<Slot> slot;
  const auto condition = [&] {
    releaseInner();
    auto it = _working.find(object);
    if (it != _working.end()) {
      if (it->second->work) shared = it->second->work->getReader();
      return shared != nullptr;  // a reader still being made: wait for it
    }
    return static_cast<int32_t>(_working.size()) < _concurrencyLimit;
  };
  if (!_cond.wait_until(lock, deadline, condition)) {
    return QvcomErrorStatus(kWaitedTooLong, "Wait too much time in P2P download pending list.");
  }
  if (!shared) {
    slot = std::make_shared<Slot>();
    _working.emplace(object, slot);
    lock.unlock();
    std::shared_ptr<QvfsxP2PReader> made;
    auto status = qvfsxMakeP2PReader(_engine.lock(), object, backupReader, made);
    lock.lock();
    if (!status.ok()) {
      _working.erase(object);
      _cond.notify_all();
      return status;
    }
    slot->work = std::make_shared<QvfsxP2PDownloadWork>(made);
    shared = std::move(made);
    _cond.notify_all();
  }
  reader = std::move(shared);
  return QvcomErrorStatus();
}

void QvfsxP2PConcurrentDownloader::release() {
  std::lock_guard<std::mutex> lock(_mutex);
  releaseInner();
  _cond.notify_one();
}

void QvfsxP2PConcurrentDownloader::releaseInner() {
  for (auto it = _working.begin(); it != _working.end();) {
    if (it->second->terminated()) {
      it = _working.erase(it);
    } else {
      ++it;
    }
  }
}

// Process-wide holder of the background transfer budget: the upload and download thread pools
// and the upload and download coroutine controllers, each created on first request with the
// settings in force at that moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/qvcom_resource_manager_conf.h"
#include "core/qvcom_shared_slot.h"

class QvcomCoroutineController;
class QvcomFixedThreadPool;

class QvcomResourceManager {
 public:
  // The process-wide manager.
  static QvcomResourceManager& Instance();

  // A manager of its own, with the initial settings (the process uses Instance()).
  QvcomResourceManager();
  ~QvcomResourceManager();
  QvcomResourceManager(const QvcomResourceManager&) = delete;
  QvcomResourceManager& operator=(const QvcomResourceManager&) = delete;

  // Stores the settings used by objects created from now on. The download queue capacity is
  // always 100. Existing pools and controllers keep their settings.
  void init(QvcomResourceManagerConf conf);
  // The settings in force for objects created from now on.
  QvcomResourceManagerConf getConf() const;

  std::shared_ptr<QvcomCoroutineController> getUploadCoroutineController();
  std::shared_ptr<QvcomCoroutineController> getDownloadCoroutineController();
  // Created, started and detached on first call.
  std::shared_ptr<QvcomFixedThreadPool> getUploadThreadPool();
  std::shared_ptr<QvcomFixedThreadPool> getDownloadThreadPool();

  // Drops both thread pools (the controllers stay). Their queues are shut down, so their workers
  // finish the tasks already queued and end; holders of a dropped pool that still submit to it
  // run their tasks on their own thread. The next getter creates a new pool.
  void reset();

  static constexpr int32_t kDownloadQueueSize = 100;

 private:
  // Each slot is read and replaced under its own short lock, so a getter's first test never waits
  // for a creation in progress.
  std::mutex uploadControllerMutex_;
  std::atomic<int32_t> uploadCoroutineLimit_{200};
  QvcomSharedSlot<QvcomCoroutineController> uploadController_;

  std::mutex downloadControllerMutex_;
  std::atomic<int32_t> downloadCoroutineLimit_{200};
  QvcomSharedSlot<QvcomCoroutineController> downloadController_;

  std::mutex uploadPoolMutex_;
  std::atomic<int32_t> uploadThreads_{5};
  std::atomic<int32_t> uploadQueueSize_{5};
  QvcomSharedSlot<QvcomFixedThreadPool> uploadPool_;

  std::mutex downloadPoolMutex_;
  std::atomic<int32_t> downloadThreads_{5};
  std::atomic<int32_t> downloadQueueSize_{5};
  QvcomSharedSlot<QvcomFixedThreadPool> downloadPool_;
};

// The process-wide services a store's configuration sizes when the store starts: fiber workers,
// the upload and download pools and coroutine limits, the coroutine executors, the memory pool
// and the IO buffer service. Every store that talks to the object store starts them alike.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvcom_resource_manager_conf.h"
#include "core/qvo_io_buffer_service.h"

struct QvdcClientServices {
  int32_t fiberWorkers = 1;
  bool asyncEnabled = false;  // upload or download on coroutines
  int32_t asyncExecutors = 1;
  int32_t uploadAsyncConcurrency = 0;
  int32_t downloadAsyncConcurrency = 0;
  QvcomResourceManagerConf resources;  // coroutine limits filled by startClientServices
  int64_t memoryPoolBytes = 0;
  double bufferMaxRatio = 0;
  double bufferMinRatio = 0;
  QvoIOBufferServiceConf buffers;
};

// The settings of any store configuration with the usual getters.
template <class Config>
QvdcClientServices clientServicesOf(const Config& c) {
  QvdcClientServices s;
  s.fiberWorkers = c.getBthreadConcurrency();
  s.asyncEnabled = c.isUploadAsyncEnable() || c.isDownloadAsyncEnable();
  s.asyncExecutors = c.getAsyncExecutorNumber();
  s.uploadAsyncConcurrency = c.getUploadAsyncConcurrency();
  s.downloadAsyncConcurrency = c.getDownloadAsyncConcurrency();
  s.resources.uploadThreads = c.getUploadThreads();
  s.resources.uploadQueueSize = c.getUploadQueueSize();
  s.resources.downloadThreads = c.getDownloadThreads();
  s.resources.downloadQueueSize = c.getDownloadQueueSize();
  s.memoryPoolBytes = c.getMemoryPoolSize();
  s.bufferMaxRatio = c.getBufferSizeMaxRatio();
  s.bufferMinRatio = c.getBufferSizeMinRatio();
  s.buffers.backgroundThreadEnable = c.getBufferBackgroundEnable();
  s.buffers.backgroundIntervalMs = c.getBufferBackgroundInterval();
  s.buffers.shrinkIntervalMs = c.getBufferShrinkInterval();
  s.buffers.acquireWaitIntervalMs = c.getBufferAcquireWaitInterval();
  s.buffers.acquireWaitTotalMs = c.getBufferAcquireWaitTotalTime();
  return s;
}

// Applies the settings (the resource limits and pool limits of the process are replaced).
void startClientServices(QvdcClientServices s, const QvoHandleCtxPtr& ctx);

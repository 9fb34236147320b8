/*
 * Applies one client's settings to services reached through global accessors: the fiber workers,
 * the coroutine I/O pool, the resource manager, and the memory pool and buffers of the store core.
 */
#include "ccapi/common/qvdc_client_services.h"

#include <algorithm>
#include <cstddef>

#include "core/qvcom_resource_manager.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/fiber.h"

void startClientServices(QvdcClientServices s, const QvoHandleCtxPtr& ctx) {
  qvrt::fiber::setMinWorkers(s.fiberWorkers);
  if (s.asyncEnabled) {
    VLOG(2) << "init coroutine executor number: " << s.asyncExecutors;
    // Raised to at least 1 before the cast, because a negative count would become a huge size_t.
    qvrt::coro::globalIoContextPool(static_cast<std::size_t>(std::max(1, s.asyncExecutors)));
  }
  // Coroutine limits do not fall below the thread limits: 16 asked with 32 threads gives 32. Both
  // are set before init receives the resources.
  s.resources.uploadCoroutines = std::max(s.uploadAsyncConcurrency, s.resources.uploadThreads);
  VLOG(2) << "init coroutine async max upload concurrency: " << s.resources.uploadCoroutines;
  s.resources.downloadCoroutines = std::max(s.downloadAsyncConcurrency, s.resources.downloadThreads);
  VLOG(2) << "init coroutine async max download concurrency: " << s.resources.downloadCoroutines;
  QvcomResourceManager::Instance().init(s.resources);

  auto& core = QvoStoreCore::getInstance();
  const auto& pool = core.getMemoryPoolService();
  pool->setPoolSizeMaxBytes(s.memoryPoolBytes);
  pool->setMemoryBufferSizeMaxRatio(s.bufferMaxRatio);
  pool->setMemoryBufferSizeMinRatio(s.bufferMinRatio);
  core.getIOBufferService()->init(ctx, s.buffers);
}

/*
 * Holds the process-wide services, each in a slot with its own mutex and ready flag, and builds
 * each one on first request. The getters go through getOrCreate, while the destructor empties the
 * slots in a fixed order through release. A getter returns a reference to the slot's own pointer,
 * so a caller that must keep the service past teardown needs a copy.
 */
#include "core/qvo_store_core.h"

#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_rpc_client_service.h"
#include "core/qvo_store_service.h"

namespace {

template <typename T>
const std::shared_ptr<T>& getOrCreate(QvoStoreCore::Slot<T>& slot) {
  // This load pairs with the release store below: a thread that sees ready set also sees the
  // finished service, without taking the mutex.
  if (slot.ready.load(std::memory_order_acquire)) return slot.service;
  std::lock_guard<std::mutex> lock(slot.mutex);
  // Another thread may have built the service while this one waited for the mutex. If the
  // constructor throws, ready stays false and the next request tries again.
  if (!slot.ready.load(std::memory_order_relaxed)) {
    slot.service = std::make_shared<T>();
    slot.ready.store(true, std::memory_order_release);
  }
  return slot.service;
}

template <typename T>
void release(QvoStoreCore::Slot<T>& slot) {
  std::shared_ptr<T> service;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    // With the flag down, a request during teardown takes the locked path and builds a service
    // instead of returning the emptied pointer.
    slot.ready.store(false, std::memory_order_release);
    service = std::move(slot.service);
  }
  // The service goes without the mutex held: what it releases may ask the root again.
  service.reset();
}

}  // namespace

QvoStoreCore::~QvoStoreCore() {
  release(_ioBufferService);
  release(_memoryPoolService);
  release(_metricsService);
  release(_storeService);
  release(_cloudAuthService);
  release(_rpcClientService);
  release(_httpClientService);
}

QvoStoreCore& QvoStoreCore::getInstance() {
  // Constant initialisation is enforced here, so the slots start out empty without any constructor
  // running at start-up.
  constinit static QvoStoreCore instance;
  return instance;
}

const std::shared_ptr<QvoHttpClientService>& QvoStoreCore::getHttpClientService() {
  return getOrCreate(_httpClientService);
}
const std::shared_ptr<QvoRpcClientService>& QvoStoreCore::getRpcClientService() {
  return getOrCreate(_rpcClientService);
}
const std::shared_ptr<QvoCloudAuthService>& QvoStoreCore::getCloudAuthService() {
  return getOrCreate(_cloudAuthService);
}
const std::shared_ptr<QvoStoreService>& QvoStoreCore::getStoreService() { return getOrCreate(_storeService); }
const std::shared_ptr<QvoMetricsService>& QvoStoreCore::getMetricsService() { return getOrCreate(_metricsService); }
const std::shared_ptr<QvoMemoryPoolService>& QvoStoreCore::getMemoryPoolService() {
  return getOrCreate(_memoryPoolService);
}
const std::shared_ptr<QvoIOBufferService>& QvoStoreCore::getIOBufferService() {
  return getOrCreate(_ioBufferService);
}

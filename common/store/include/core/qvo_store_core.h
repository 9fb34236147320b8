// Process root: holds the shared services and creates each on its first request.
//
// The single instance is constant-initialised, so it can be used from load time on (the
// registrators of store, client and credential-provider classes run then).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class QvoHttpClientService;
class QvoRpcClientService;
class QvoCloudAuthService;
class QvoStoreService;
class QvoMetricsService;
class QvoMemoryPoolService;
class QvoIOBufferService;

class QvoStoreCore {
 public:
  constexpr QvoStoreCore() = default;
  // Releases the services in reverse order: I/O buffers first, HTTP clients last.
  virtual ~QvoStoreCore();
  QvoStoreCore(const QvoStoreCore&) = delete;
  QvoStoreCore& operator=(const QvoStoreCore&) = delete;

  // The first call also arranges for the destructor to run at process exit.
  static QvoStoreCore& getInstance();

  // Each creates its service with the default constructor on the first call.
  const std::shared_ptr<QvoHttpClientService>& getHttpClientService();
  const std::shared_ptr<QvoRpcClientService>& getRpcClientService();
  const std::shared_ptr<QvoCloudAuthService>& getCloudAuthService();
  const std::shared_ptr<QvoStoreService>& getStoreService();
  const std::shared_ptr<QvoMetricsService>& getMetricsService();
  const std::shared_ptr<QvoMemoryPoolService>& getMemoryPoolService();
  const std::shared_ptr<QvoIOBufferService>& getIOBufferService();

  // One service and the mutex held while it is created. `ready` is published (release) after
  // the pointer is set, so the lock-free first test of a getter reads the pointer race-free.
  template <typename T>
  struct Slot {
    std::mutex mutex;
    std::atomic<bool> ready{false};
    std::shared_ptr<T> service;
  };

 private:
  Slot<QvoHttpClientService> _httpClientService;
  Slot<QvoRpcClientService> _rpcClientService;
  Slot<QvoCloudAuthService> _cloudAuthService;
  Slot<QvoStoreService> _storeService;
  Slot<QvoMetricsService> _metricsService;
  Slot<QvoMemoryPoolService> _memoryPoolService;
  Slot<QvoIOBufferService> _ioBufferService;
};

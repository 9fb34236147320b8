#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_rpc_client_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_store_service.h"

namespace {

using Services = std::tuple<QvoHttpClientService*, QvoRpcClientService*, QvoCloudAuthService*, QvoStoreService*,
                            QvoMetricsService*, QvoMemoryPoolService*, QvoIOBufferService*>;

Services fetchAll(QvoStoreCore& core) {
  return {core.getHttpClientService().get(), core.getRpcClientService().get(), core.getCloudAuthService().get(),
          core.getStoreService().get(),      core.getMetricsService().get(),   core.getMemoryPoolService().get(),
          core.getIOBufferService().get()};
}

int threadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
  }
  return n;
}

TEST(StoreCoreTest, ConcurrentFirstRequestsCreateEachServiceOnce) {
  for (int round = 0; round < 20; ++round) {
    QvoStoreCore core;
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::vector<Services> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready++;
        while (ready.load() < kThreads) std::this_thread::yield();
        seen[i] = fetchAll(core);
      });
    }
    for (auto& t : threads) t.join();
    const Services first = fetchAll(core);
    std::apply([](auto*... p) { EXPECT_TRUE(((p != nullptr) && ...)); }, first);
    for (const auto& s : seen) EXPECT_EQ(s, first);
  }
}

TEST(StoreCoreTest, ServicesStartNoThreadAndComeWithTheirDefaults) {
  const int before = threadCount();
  QvoStoreCore core;
  fetchAll(core);
  EXPECT_EQ(threadCount(), before);

  EXPECT_EQ(core.getStoreService()->getStoreRepository()->getCacheCapacity(), 10);
  EXPECT_EQ(core.getStoreService()->getStoreRepository()->getCacheSize(), 0);
  EXPECT_EQ(core.getHttpClientService()->getHttpClientRepository()->getCacheCapacity(), 10);
  EXPECT_EQ(core.getRpcClientService()->getRpcClientRepository()->getCacheCapacity(), 10);
  EXPECT_EQ(core.getCloudAuthService()->getCloudAuthRepository()->getCacheCapacity(), 10);
  auto pool = core.getMemoryPoolService();
  EXPECT_EQ(pool->getPoolSizeMaxBytes(), 6442450944LL);
  EXPECT_DOUBLE_EQ(pool->getMemoryBufferSizeMaxRatio(), 0.8);
  EXPECT_DOUBLE_EQ(pool->getMemoryBufferSizeMinRatio(), 0.3);
}

TEST(StoreCoreTest, ServiceOutlivesTheRootWhileHeldElsewhere) {
  std::shared_ptr<QvoStoreService> kept;
  {
    QvoStoreCore core;
    kept = core.getStoreService();
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getStoreRepository()->getCacheSize(), 0);
}

TEST(StoreCoreTest, StoreServiceInstanceIsTheRootsStoreService) {
  auto& core = QvoStoreCore::getInstance();
  EXPECT_EQ(&core, &QvoStoreCore::getInstance());
  EXPECT_EQ(QvoStoreService::getInstance().get(), core.getStoreService().get());
  EXPECT_EQ(&QvoStoreService::getInstance(), &core.getStoreService());
}

}  // namespace

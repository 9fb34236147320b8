/*
 * Checks how one manager hands out a coroutine controller and a thread pool each for upload and
 * download, created on first use and then shared. Pool sizes are deduced from behaviour:
 * expectPoolShape holds workers at a Gate and fills the queue until a task runs on the caller.
 * Settings passed to init reach only objects created later, so a test calls init before the
 * getters, or reset afterwards to drop the pools. Controllers outlive a reset, and dropped pools
 * still finish their queued tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "pool_test_util.h"

namespace {

using pooltest::Counter;
using pooltest::Gate;
using pooltest::task;

// Reads the number after the "Threads:" label in Linux's /proc/self/status. Gives -1 when the file
// cannot be opened or lacks the label, so check the result before using it as a baseline.
int threadsInProcess() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "Threads:") {
      int n = 0;
      in >> n;
      return n;
    }
  }
  return -1;
}

// Checks that `pool` has at least `threads` workers and a queue capacity of exactly `capacity`:
// with every worker held, `capacity` submissions queue and the next one runs on the caller.
void expectPoolShape(QvcomFixedThreadPool& pool, int threads, int capacity) {
  Gate gate;
  Counter started;
  Counter passed;
  // Each task holds one worker, so too few workers make the test hang instead of fail. `capacity`
  // must be at least `threads`, or a holding task could run on the caller and block it at the
  // closed gate.
  for (int i = 0; i < threads; ++i) {
    pool.submit(task([&] {
      started.arrive();
      gate.wait();
      passed.arrive();
    }));
  }
  // The holders must have left the queue first, or getQueueSize below would count them too.
  started.waitFor(threads);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> onCaller{0};
  Counter ran;
  auto probe = [&] {
    return task([&, caller] {
      if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
      ran.arrive();
    });
  };
  for (int i = 0; i < capacity; ++i) pool.submit(probe());
  EXPECT_EQ(pool.getQueueSize(), static_cast<uint32_t>(capacity));
  EXPECT_EQ(onCaller.load(), 0);
  // This task runs inside submit, so onCaller is settled once the call returns. With capacity 3,
  // three probes queue and the fourth raises it to 1.
  pool.submit(probe());
  EXPECT_EQ(onCaller.load(), 1);
  gate.open();
  // The detached workers touch the locals above until they arrive here.
  passed.waitFor(threads);
  ran.waitFor(capacity + 1);
}

}  // namespace

class PoolResourceManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { manager_.reset(); }
  QvcomResourceManager manager_;
};

TEST_F(PoolResourceManagerTest, BeforeInitUsesInitialSettings) {
  EXPECT_EQ(manager_.getUploadCoroutineController()->limit(), 200);
  EXPECT_EQ(manager_.getDownloadCoroutineController()->limit(), 200);
  expectPoolShape(*manager_.getUploadThreadPool(), 5, 5);
  expectPoolShape(*manager_.getDownloadThreadPool(), 5, 5);
}

TEST_F(PoolResourceManagerTest, InitSettingsReachNewObjectsAndDownloadQueueIsAlways100) {
  QvcomResourceManagerConf conf;
  EXPECT_EQ(conf.uploadCoroutines, 1000);
  EXPECT_EQ(conf.downloadCoroutines, 1000);
  conf.uploadCoroutines = 7;
  conf.downloadCoroutines = 9;
  conf.uploadThreads = 2;
  conf.uploadQueueSize = 3;
  conf.downloadThreads = 1;
  conf.downloadQueueSize = 7;
  manager_.init(conf);
  EXPECT_EQ(manager_.getUploadCoroutineController()->limit(), 7);
  EXPECT_EQ(manager_.getDownloadCoroutineController()->limit(), 9);
  expectPoolShape(*manager_.getUploadThreadPool(), 2, 3);
  expectPoolShape(*manager_.getDownloadThreadPool(), 1, 100);
}

TEST_F(PoolResourceManagerTest, ExistingObjectsKeepTheirSettingsUntilReset) {
  auto upCtl = manager_.getUploadCoroutineController();
  // Holding the old pool keeps its address in use, so a new pool cannot land on it and upset the
  // inequality check below.
  auto upPool = manager_.getUploadThreadPool();
  QvcomResourceManagerConf conf;
  conf.uploadCoroutines = 11;
  conf.uploadThreads = 1;
  conf.uploadQueueSize = 2;
  manager_.init(conf);

  EXPECT_EQ(manager_.getUploadCoroutineController(), upCtl);
  EXPECT_EQ(upCtl->limit(), 200);
  EXPECT_EQ(manager_.getUploadThreadPool(), upPool);
  expectPoolShape(*upPool, 5, 5);

  manager_.reset();
  EXPECT_EQ(manager_.getUploadCoroutineController(), upCtl);  // controllers survive a reset
  auto fresh = manager_.getUploadThreadPool();
  EXPECT_NE(fresh, upPool);
  expectPoolShape(*fresh, 1, 2);
}

TEST_F(PoolResourceManagerTest, ConcurrentFirstCallsCreateOneObjectEach) {
  constexpr int kThreads = 16;
  // Slot t * 4 + k holds what thread t got for kind k, so thread 2's download pool is at 11.
  // Keeping the pointers stops a freed duplicate's address from being reused and hiding a second
  // object.
  std::vector<std::shared_ptr<void>> got(kThreads * 4);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      got[t * 4 + 0] = manager_.getUploadCoroutineController();
      got[t * 4 + 1] = manager_.getDownloadCoroutineController();
      got[t * 4 + 2] = manager_.getUploadThreadPool();
      got[t * 4 + 3] = manager_.getDownloadThreadPool();
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (int k = 0; k < 4; ++k) {
    std::set<void*> distinct;
    for (int t = 0; t < kThreads; ++t) distinct.insert(got[t * 4 + k].get());
    EXPECT_EQ(distinct.size(), 1u) << k;
  }
  EXPECT_NE(got[0].get(), got[1].get());
  EXPECT_NE(got[2].get(), got[3].get());
}

TEST_F(PoolResourceManagerTest, ResetFinishesQueuedWorkAndEndsTheOldWorkers) {
  const int baseline = threadsInProcess();
  ASSERT_GT(baseline, 0);
  QvcomResourceManagerConf conf;
  conf.uploadQueueSize = 100;  // every gated task below is queued, none runs on this thread
  manager_.init(conf);
  auto oldPool = manager_.getUploadThreadPool();
  Gate gate;
  Counter done;
  for (int i = 0; i < 8; ++i) {
    oldPool->submit(task([&] {
      gate.wait();
      done.arrive();
    }));
  }
  // The gate is still shut here, so a reset that waited for the running tasks would never return.
  manager_.reset();
  gate.open();
  done.waitFor(8);  // queued work of the dropped pool is not lost

  // A holder of the dropped pool still gets its task run, on its own thread.
  std::thread::id ranOn;
  oldPool->submit(task([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // The dropped pool's detached workers end by themselves.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Detached threads cannot be joined, so the thread count is polled until it falls back or the
  // deadline passes.
  while (threadsInProcess() > baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(threadsInProcess(), baseline);
}

TEST(PoolResourceManagerInstanceTest, InstanceIsOneObject) {
  EXPECT_EQ(&QvcomResourceManager::Instance(), &QvcomResourceManager::Instance());
}

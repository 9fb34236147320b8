#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_runnable.h"
#include "pool_test_util.h"
#include "core/qvcom_safe_queue.h"

namespace {

using pooltest::Counter;
using pooltest::Gate;
using pooltest::name;
using pooltest::task;

// Occupies the single worker of `pool` until `gate` opens; returns once the worker holds it.
void blockWorker(QvcomFixedThreadPool& pool, Gate& gate, Counter& started) {
  const int before = started.count();
  pool.submit(task([&] {
    started.arrive();
    gate.wait();
  }));
  started.waitFor(before + 1);
}

}  // namespace

TEST(PoolSafeQueueTest, PopsInPushOrderAndCountsSize) {
  QvcomSafeQueue<int> q;
  for (int i = 0; i < 5; ++i) q.push(i);
  EXPECT_EQ(q.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    int v = -1;
    ASSERT_TRUE(q.waitPop(v));
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(q.size(), 0u);
}

TEST(PoolSafeQueueTest, ShutdownWakesEveryWaiterAndEmptyShutQueueDoesNotBlock) {
  QvcomSafeQueue<int> q;
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      int v;
      // A spurious wake-up also returns false; only the shut-down flag ends the wait.
      while (!q.waitPop(v) && !q.isShutdown()) {
      }
      returned.fetch_add(1);
    });
  }
  q.shutdown();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(returned.load(), 4);
  EXPECT_TRUE(q.isShutdown());
  int v = 0;
  EXPECT_FALSE(q.waitPop(v));  // would hang if it waited
}

TEST(PoolSafeQueueTest, PushAfterShutdownIsStoredButPushIfOpenRefuses) {
  QvcomSafeQueue<int> q;
  q.shutdown();
  q.push(7);
  int refused = 8;
  EXPECT_FALSE(q.pushIfOpen(refused));
  EXPECT_EQ(q.size(), 1u);
  int v = 0;
  ASSERT_TRUE(q.waitPop(v));
  EXPECT_EQ(v, 7);
}

TEST(PoolFixedThreadPoolTest, SingleWorkerRunsTasksInSubmissionOrder) {
  QvcomFixedThreadPool pool(name("fifo"), 1, 100);
  pool.start();
  Gate gate;
  Counter started;
  blockWorker(pool, gate, started);
  std::vector<int> order;  // written only by the single worker
  for (int i = 0; i < 20; ++i) pool.submit(task([&order, i] { order.push_back(i); }));
  EXPECT_EQ(pool.getQueueSize(), 20u);
  gate.open();
  pool.stop();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// Which submissions run on the caller while the only worker is busy, by queue capacity.
struct CapacityCase {
  int32_t capacity;
  int submitted;
  int expectedOnCaller;
};

class PoolCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(PoolCapacityTest, TasksBeyondCapacityRunOnTheSubmitter) {
  const CapacityCase c = GetParam();
  QvcomFixedThreadPool pool(name("capacity"), 1, c.capacity);
  pool.start();
  Gate gate;
  Counter started;
  if (c.capacity != 0) blockWorker(pool, gate, started);  // with capacity 0 nothing reaches the worker
  const auto caller = std::this_thread::get_id();
  std::atomic<int> onCaller{0};
  std::atomic<int> ran{0};
  for (int i = 0; i < c.submitted; ++i) {
    pool.submit(task([&] {
      if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
      ran.fetch_add(1);
    }));
  }
  EXPECT_EQ(onCaller.load(), c.expectedOnCaller);
  EXPECT_EQ(pool.getQueueSize(), static_cast<uint32_t>(c.submitted - c.expectedOnCaller));
  gate.open();
  pool.stop();
  EXPECT_EQ(ran.load(), c.submitted);
}

INSTANTIATE_TEST_SUITE_P(Capacities, PoolCapacityTest,
                         ::testing::Values(CapacityCase{0, 4, 4},    // every task on the caller
                                           CapacityCase{3, 5, 2},    // three queued, two on the caller
                                           CapacityCase{-1, 50, 0}   // negative: effectively unbounded
                                           ));

TEST(PoolFixedThreadPoolTest, AbortedTaskRunsNothingOnWorkerOrSubmitter) {
  QvcomFixedThreadPool pool(name("abort"), 1, 1);
  pool.start();
  Gate gate;
  Counter started;
  blockWorker(pool, gate, started);
  std::atomic<int> ran{0};
  auto queued = task([&] { ran.fetch_add(1); });
  auto inlineTask = task([&] { ran.fetch_add(1); });
  pool.submit(queued);       // fills the queue
  queued->abort();           // aborted before a worker takes it
  inlineTask->abort();
  pool.submit(inlineTask);   // queue full: would run on the caller
  gate.open();
  pool.stop();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(queued->isAborted());
}

TEST(PoolFixedThreadPoolTest, StopWithQueuedTasksReleasesEveryWaiter) {
  QvcomFixedThreadPool pool(name("drain"), 1, 100);
  pool.start();
  Gate gate;
  Counter started;
  blockWorker(pool, gate, started);
  Counter done;
  for (int i = 0; i < 10; ++i) pool.submit(task([&] { done.arrive(); }));
  std::thread stopper([&] { pool.stop(); });
  gate.open();
  stopper.join();
  // stop joined the worker: every queued task has run, none was dropped.
  EXPECT_EQ(done.count(), 10);
  EXPECT_EQ(pool.getQueueSize(), 0u);
}

TEST(PoolFixedThreadPoolTest, StoppedDetachedPoolFinishesQueuedTasks) {
  auto pool = std::make_shared<QvcomFixedThreadPool>(name("detached"), 2, 100);
  pool->start();
  pool->detach();
  Gate gate;
  Counter done;
  for (int i = 0; i < 6; ++i) {
    pool->submit(task([&] {
      gate.wait();
      done.arrive();
    }));
  }
  pool->stop();
  pool->stop();  // repeated stop of a detached pool is harmless
  pool.reset();  // the workers do not need the pool object
  gate.open();
  done.waitFor(6);
}

TEST(PoolFixedThreadPoolTest, SubmitAfterStopRunsOnTheCaller) {
  QvcomFixedThreadPool pool(name("stopped"), 2, 10);
  pool.start();
  pool.stop();
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  pool.submit(task([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, caller);
  EXPECT_EQ(pool.getQueueSize(), 0u);
}

TEST(PoolFixedThreadPoolTest, ThrowingTaskDoesNotEndTheWorkerOrReachTheSubmitter) {
  QvcomFixedThreadPool pool(name("throw"), 1, 0);
  pool.start();
  // Capacity 0: runs on the caller, whose submit must not throw.
  EXPECT_NO_THROW(pool.submit(task([] { throw std::runtime_error("inline"); })));
  pool.stop();

  QvcomFixedThreadPool workers(name("throw2"), 1, 10);
  workers.start();
  Counter after;
  workers.submit(task([] { throw std::runtime_error("on worker"); }));
  workers.submit(task([] { throw 42; }));
  workers.submit(task([&] { after.arrive(); }));
  after.waitFor(1);  // the same single worker went on after the throws
  workers.stop();
}

TEST(PoolFixedThreadPoolTest, ConcurrentSubmittersRunEveryTaskExactlyOnce) {
  QvcomFixedThreadPool pool(name("stress"), 4, 8);
  pool.start();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::atomic<int>> runs(kThreads * kPerThread);
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int id = t * kPerThread + i;
        pool.submit(task([&runs, id] { runs[id].fetch_add(1); }));
      }
    });
  }
  for (auto& s : submitters) s.join();
  pool.stop();
  for (auto& r : runs) ASSERT_EQ(r.load(), 1);
}

TEST(PoolFixedThreadPoolTest, DestroyingARunningPoolJoinsItsWorkers) {
  std::atomic<int> ran{0};
  {
    QvcomFixedThreadPool pool(name("scoped"), 3, 100);
    pool.start();
    for (int i = 0; i < 30; ++i) pool.submit(task([&] { ran.fetch_add(1); }));
  }
  EXPECT_EQ(ran.load(), 30);
}

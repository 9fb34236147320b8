/*
 * Checks a bounded queue directly, then a worker pool that carries a logger's records to a sink.
 * The queue tests pin down the fill level at which an enqueue is refused, on one thread where
 * exact counts matter. The pool tests log into a capture sink and read it only after the pool has
 * stopped or a flush has been seen, because an earlier read could miss records still waiting for a
 * worker. Where a hang is the failure looked for, the stop runs under a time limit.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_async_log.h"
#include "logging_test_util.h"

namespace {

using qvcom::log::async_logger;
using qvcom::log::mpmc_blocking_queue;
using qvcom::log::thread_pool;

// Removes up to n values and throws them away; the returned count lets a test assert how many
// really left the queue.
size_t drain(mpmc_blocking_queue<int>& q, size_t n) {
  std::vector<int> out;
  return q.try_bulk_dequeue(out, n);
}

TEST(AsyncQueueTest, BlockPolicyDropsUntilBelowResumeMark) {
  mpmc_blocking_queue<int> q(16, /*capacity=*/10, /*resume_mark=*/7);
  // int(i) makes a temporary, so the queue never gets hold of the loop counter itself.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.enqueue(int(i))) << i;
  EXPECT_EQ(q.qsize(), 10u);

  // Full: dropped, and dropping continues while 7 or more wait.
  EXPECT_FALSE(q.enqueue(100));
  EXPECT_TRUE(q.is_full());
  ASSERT_EQ(drain(q, 2), 2u);  // 8 wait
  EXPECT_FALSE(q.enqueue(101));
  ASSERT_EQ(drain(q, 1), 1u);  // 7 wait
  EXPECT_FALSE(q.enqueue(102));
  // Refused values leave the size alone: 10 - 2 - 1 = 7.
  EXPECT_EQ(q.qsize(), 7u);

  ASSERT_EQ(drain(q, 1), 1u);  // 6 wait: accepted again
  EXPECT_TRUE(q.enqueue(103));
  EXPECT_FALSE(q.is_full());
  EXPECT_TRUE(q.enqueue(104));
  EXPECT_TRUE(q.enqueue(105));
  EXPECT_TRUE(q.enqueue(106));  // 10 wait
  EXPECT_FALSE(q.enqueue(107));

  // What was accepted comes out in order; the dropped values never do.
  std::vector<int> out;
  q.try_bulk_dequeue(out, 100);
  // The drains took 0 to 3 (2 + 1 + 1 values), and 100, 101, 102 and 107 were refused.
  EXPECT_EQ(out, (std::vector<int>{4, 5, 6, 7, 8, 9, 103, 104, 105, 106}));
  // The five refusals of enqueue must not show up here.
  EXPECT_EQ(q.overrun_counter(), 0u);
}

TEST(AsyncQueueTest, OverrunPolicyAcceptsUpToCapacityPlusOneWithoutHysteresis) {
  mpmc_blocking_queue<int> q(16, 10, 7);
  // Eleven values fit although the capacity is 10; the twelfth is the first one refused.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(q.enqueue_nowait(int(i))) << i;
  EXPECT_EQ(q.qsize(), 11u);
  EXPECT_FALSE(q.enqueue_nowait(11));
  EXPECT_FALSE(q.is_full());
  // Nine waiting is still above the resume mark of 7, which would keep enqueue refusing after a
  // drop; enqueue_nowait ignores that mark.
  ASSERT_EQ(drain(q, 2), 2u);  // 9 wait: accepted at once
  EXPECT_TRUE(q.enqueue_nowait(12));
  std::vector<int> out;
  q.try_bulk_dequeue(out, 100);
  EXPECT_EQ(out.front(), 2);  // no waiting message was removed to make room
  EXPECT_EQ(out.back(), 12);
}

TEST(AsyncQueueTest, EmptyDequeueResetsTheCounter) {
  mpmc_blocking_queue<int> q(16, 10, 7);
  std::vector<int> out;
  // A zero timeout makes an empty queue answer false at once instead of waiting for a producer.
  EXPECT_FALSE(q.bulk_dequeue_for(out, 10, std::chrono::milliseconds(0)));
  int v = 0;
  EXPECT_FALSE(q.dequeue_for(v, std::chrono::milliseconds(0)));
  q.enqueue(5);
  EXPECT_TRUE(q.dequeue_for(v, std::chrono::milliseconds(0)));
  EXPECT_EQ(v, 5);
  EXPECT_EQ(q.qsize(), 0u);
}

TEST(AsyncQueueTest, KeepsEachProducersOrderUnderEightProducers) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 20000;
  mpmc_blocking_queue<int> q(1024);
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, &done, p] {
      // Each value carries its origin: with 20000 per producer, 43210 is number 3210 of producer
      // 2.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(q.enqueue(p * kPerProducer + i));
      // Counted only after the producer's last enqueue, so a consumer that reads 8 knows nothing
      // more will arrive.
      ++done;
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool ordered = true;
  std::vector<int> batch;
  while (received < kProducers * kPerProducer) {
    batch.clear();
    if (q.try_bulk_dequeue(batch, 8000) == 0) {
      // Once every producer is done, one more empty look ends the loop; what it finds is counted.
      if (done.load() != kProducers) {
        std::this_thread::yield();
        continue;
      }
      // The second look is needed because a producer may enqueue its last value and raise done
      // between the empty look above and the load; leaving at once would lose that value.
      if (q.try_bulk_dequeue(batch, 8000) == 0) break;
    }
    for (int v : batch) {
      int p = v / kPerProducer;
      // One gap or swap makes ordered false for good; next then follows the value just seen, so
      // counting goes on.
      ordered = ordered && (v % kPerProducer == next[p]);
      next[p] = v % kPerProducer + 1;
      ++received;
    }
  }
  for (auto& t : producers) t.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(received, kProducers * kPerProducer);
}

TEST(AsyncPoolTest, RejectsInvalidThreadCounts) {
  // 0 and 1001 lie just outside the valid range on either side. Reaching ADD_FAILURE means the
  // constructor did not throw.
  for (size_t n : {size_t(0), size_t(1001)}) {
    try {
      thread_pool pool(16, n);
      ADD_FAILURE() << n;
    } catch (const spdlog::spdlog_ex& e) {
      EXPECT_STREQ(e.what(), "spdlog::thread_pool(): invalid threads_n param (valid range is 1-1000)");
    }
  }
}

// Pool with one worker, sink and logger for a single test. The logger is declared last because its
// initialiser uses the other two, and members are initialised in declaration order. The "%v"
// pattern leaves only the message text in a line.
struct AsyncFixture {
  std::shared_ptr<thread_pool> pool = std::make_shared<thread_pool>(10000, 1);
  std::shared_ptr<logtest::CaptureSink> sink = std::make_shared<logtest::CaptureSink>();
  std::shared_ptr<async_logger> logger = std::make_shared<async_logger>("async_test", sink, pool);
  AsyncFixture() { logger->set_pattern("%v"); }
};

TEST(AsyncPoolTest, FlushAndTerminateWritesEveryThreadsRecordsInOrder) {
  AsyncFixture f;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kPerThread; ++i) f.logger->info("{} {}", t, i);
    });
  }
  for (auto& t : threads) t.join();
  f.logger->info("last");
  // Has to come before the lines are read: only once the pool has stopped is the count of 8 * 5000
  // + 1 = 40001 final.
  f.pool->flushLogAndTerminateTp(f.logger);

  auto lines = f.sink->lines();
  ASSERT_EQ(lines.size(), size_t(kThreads * kPerThread + 1));
  // Threads are taken producer by producer: each thread's records keep their order, the
  // interleaving between threads does not follow time.
  std::vector<int> next(kThreads, 0);
  int last = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] == "last") {
      ++last;
      continue;
    }
    int t = 0;
    int i = 0;
    ASSERT_EQ(std::sscanf(lines[k].c_str(), "%d %d", &t, &i), 2);
    ASSERT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  // Only the presence of "last" is checked, not its place among the other lines.
  EXPECT_EQ(last, 1);
  EXPECT_GE(f.sink->flushes(), 1);
  EXPECT_EQ(f.pool->queue_size(), 0u);
  EXPECT_EQ(f.pool->overrun_counter(), 0u);
}

TEST(AsyncPoolTest, LoggerFlushLevelFlushesOnTheWorker) {
  AsyncFixture f;
  f.logger->flush_on(spdlog::level::err);
  f.logger->info("a");
  f.logger->error("b");
  // The logger must not keep the pool alive, otherwise this reset would only drop one reference
  // and nothing would be joined.
  f.pool.reset();  // destroying the pool writes what waits and joins the worker
  EXPECT_EQ(f.sink->lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_GE(f.sink->flushes(), 1);
  // With the pool gone the logger drops records instead of failing.
  f.logger->info("dropped");
  EXPECT_EQ(f.sink->lines().size(), 2u);
}

TEST(AsyncPoolTest, ExplicitFlushReachesTheSinks) {
  AsyncFixture f;
  f.logger->info("x");
  f.logger->flush();
  // The pool keeps running here, so the test polls for up to 2000 * 5 ms = 10 s. "x" was queued
  // before the flush and there is one worker, so a flush that is seen implies "x" was written.
  for (int i = 0; i < 2000 && f.sink->flushes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.sink->lines(), std::vector<std::string>{"x"});
  EXPECT_GE(f.sink->flushes(), 1);
}

// Runs `work` on a thread of its own; fails instead of hanging when it never ends.
void expectEnds(const std::function<void()>& work) {
  // Shared with the thread by value, so the flag outlives whichever side finishes first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([work, done] {
    work();
    done->store(true);
  });
  // Waits at most 12000 * 10 ms = 120 s.
  for (int i = 0; i < 12000 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done->load()) {
    ADD_FAILURE() << "did not end";
    // Destroying a joinable std::thread would call std::terminate, hence the detach. The process
    // must then end without unwinding, since work may still use the caller's locals by reference;
    // later tests do not run.
    t.detach();
    std::_Exit(1);
  }
  t.join();
}

TEST(AsyncPoolTest, PoolsOfSeveralWorkersStopAndWriteEverything) {
  for (size_t workers : {size_t(2), size_t(4)}) {
    // Both ways of stopping are tried with 2 and with 4 workers. After an explicit stop the
    // destructor still runs, so it has to cope with a pool that is already terminated.
    for (bool explicitStop : {false, true}) {
      auto pool = std::make_shared<thread_pool>(10000, workers);
      auto sink = std::make_shared<logtest::CaptureSink>();
      auto logger = std::make_shared<async_logger>("async_workers", sink, pool);
      for (int i = 0; i < 3000; ++i) logger->info("{}", i);
      if (explicitStop) {
        expectEnds([&pool, &logger] { pool->flushLogAndTerminateTp(logger); });
      }
      // Captured by reference so that the test's own pointer is reset; a copy in the lambda would
      // keep the pool alive past this call.
      expectEnds([&pool] { pool.reset(); });
      EXPECT_EQ(sink->lines().size(), 3000u) << workers << " workers";
    }
  }
}

TEST(AsyncPoolTest, CurrentPoolCanBeReplacedAndCleared) {
  auto a = std::make_shared<thread_pool>(16, 1);
  qvcom::log::set_current_pool(a);
  EXPECT_EQ(qvcom::log::current_pool(), a);
  // Null is a valid argument and leaves no current pool behind for later tests.
  qvcom::log::set_current_pool(nullptr);
  EXPECT_EQ(qvcom::log::current_pool(), nullptr);
}

}  // namespace

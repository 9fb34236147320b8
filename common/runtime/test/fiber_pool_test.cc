#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/fiber.h"
#include "runtime/fiber_testing.h"
#include "testing/thread_sleeps.h"

namespace fib = qvrt::fiber;
using namespace std::chrono_literals;

namespace {

// Generous bound so that a fault shows as a failure rather than a hung test.
constexpr auto kPoolBound = 60s;

template <typename Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + kPoolBound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(FiberPool, EveryStartedFiberRunsAndJoinWaitsForIt) {
  constexpr int kFibers = 300;
  std::atomic<int> ran{0};
  std::vector<fib::fiber_t> ids(kFibers);
  for (auto& id : ids) {
    ASSERT_EQ(0, fib::start(&id, [&] {
      std::this_thread::sleep_for(1ms);
      ran.fetch_add(1);
    }));
    ASSERT_NE(0u, id);
  }
  for (auto id : ids) EXPECT_EQ(0, fib::join(id));
  EXPECT_EQ(kFibers, ran.load());
  // Joining an ended fiber again returns at once.
  EXPECT_EQ(0, fib::join(ids.front()));
}

TEST(FiberPool, SelfNamesTheRunningFiber) {
  EXPECT_EQ(0u, fib::self());
  std::atomic<fib::fiber_t> seen{0};
  fib::fiber_t id = 0;
  ASSERT_EQ(0, fib::start(&id, [&] { seen = fib::self(); }));
  ASSERT_EQ(0, fib::join(id));
  EXPECT_EQ(id, seen.load());
}

TEST(FiberPool, StopBeforeStartNeverRunsAndReleasesTheFunction) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  std::atomic<bool> stoppedRan{false};
  std::atomic<bool> otherRan{false};
  fib::fiber_t a = 0, b = 0;

  fib::test_hooks::holdDispatch();
  ASSERT_EQ(0, fib::start(&a, [&stoppedRan, t = std::move(token)] { stoppedRan = (*t == 7); }));
  ASSERT_EQ(0, fib::start(&b, [&] { otherRan = true; }));
  EXPECT_EQ(0, fib::stop(a));
  EXPECT_TRUE(fib::stopped(a));
  EXPECT_FALSE(fib::stopped(b));
  fib::test_hooks::releaseDispatch();

  EXPECT_EQ(0, fib::join(a));
  EXPECT_EQ(0, fib::join(b));
  EXPECT_FALSE(stoppedRan.load());
  EXPECT_TRUE(otherRan.load());
  EXPECT_TRUE(watch.expired()) << "captures of a stopped fiber must be released by the time join returns";
}

TEST(FiberPool, StopOfRunningFiberIsSeenInsideAndTheFiberFinishes) {
  fib::CountdownEvent started(1), stopIssued(1);
  std::atomic<bool> sawStop{false};
  std::atomic<bool> finished{false};
  fib::fiber_t id = 0;
  ASSERT_EQ(0, fib::start(&id, [&] {
    EXPECT_FALSE(fib::stopped(fib::self()));
    started.signal();
    stopIssued.wait();
    sawStop = fib::stopped(fib::self());
    finished = true;
  }));
  ASSERT_EQ(0, started.waitFor(kPoolBound));
  EXPECT_EQ(0, fib::stop(id));
  stopIssued.signal();
  EXPECT_EQ(0, fib::join(id));
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(finished.load());
}

TEST(FiberPool, InvalidIdsAreRefused) {
  fib::fiber_t ended = 0;
  ASSERT_EQ(0, fib::start(&ended, [] {}));
  ASSERT_EQ(0, fib::join(ended));

  const fib::fiber_t neverIssued = ~fib::fiber_t{0};
  struct Case {
    const char* name;
    fib::fiber_t id;
    int stopRc;
    int joinRc;
  };
  const Case cases[] = {
      {"zero", 0, EINVAL, EINVAL},
      {"never issued", neverIssued, EINVAL, EINVAL},
      {"ended", ended, EINVAL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.stopRc, fib::stop(c.id));
    EXPECT_EQ(c.joinRc, fib::join(c.id));
    EXPECT_TRUE(fib::stopped(c.id));
  }

  EXPECT_EQ(EINVAL, fib::start(nullptr, std::function<void()>()));

  std::atomic<int> selfJoin{-1};
  fib::fiber_t id = 0;
  ASSERT_EQ(0, fib::start(&id, [&] { selfJoin = fib::join(fib::self()); }));
  ASSERT_EQ(0, fib::join(id));
  EXPECT_EQ(EINVAL, selfJoin.load());
}

// Every fiber blocks until a fiber started after it releases it: only a pool that grows past
// any fixed size completes.
TEST(FiberPool, HundredsOfFibersWaitingOnLaterFibersDoNotDeadlock) {
  constexpr int kFibers = 200;
  std::vector<std::unique_ptr<fib::CountdownEvent>> released;
  for (int i = 0; i < kFibers; ++i) released.push_back(std::make_unique<fib::CountdownEvent>(1));
  fib::CountdownEvent allDone(kFibers);
  std::atomic<int> order{0};
  std::vector<int> finishRank(kFibers, -1);

  for (int i = 0; i < kFibers; ++i) {
    ASSERT_EQ(0, fib::start(nullptr, [&, i] {
      if (i + 1 < kFibers) released[i]->wait();
      finishRank[i] = order.fetch_add(1);
      if (i > 0) released[i - 1]->signal();
      allDone.signal();
    }));
  }
  const int rc = allDone.waitFor(kPoolBound);
  if (rc != 0) {
    for (auto& e : released) e->signal();  // unblock so the test fails instead of hanging
    allDone.wait();
  }
  ASSERT_EQ(0, rc) << "fibers waiting on later fibers deadlocked";
  for (int i = 0; i < kFibers; ++i) EXPECT_EQ(kFibers - 1 - i, finishRank[i]) << i;
}

TEST(FiberPool, FibersStartedFromFibersWaitingOnEachOtherComplete) {
  // A fiber spawns a child and joins it, nested deep: each level holds a worker while it waits.
  std::atomic<int> depthReached{0};
  std::function<void(int)> nest = [&](int depth) {
    depthReached = std::max(depthReached.load(), depth);
    if (depth == 64) return;
    fib::fiber_t child = 0;
    ASSERT_EQ(0, fib::start(&child, [&, depth] { nest(depth + 1); }));
    EXPECT_EQ(0, fib::join(child));
  };
  fib::fiber_t root = 0;
  ASSERT_EQ(0, fib::start(&root, [&] { nest(1); }));
  ASSERT_EQ(0, fib::join(root));
  EXPECT_EQ(64, depthReached.load());
}

class FiberPoolSizing : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMin_ = fib::minWorkers();
    savedTimeout_ = fib::idleTimeout();
  }
  // Starts `n` fibers that must all run at once, and waits until they have ended.
  static void runTogether(int n) {
    fib::CountdownEvent barrier(n), done(n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(0, fib::start(nullptr, [&] {
        barrier.signal();
        barrier.wait();
        done.signal();
      }));
    }
    ASSERT_EQ(0, done.waitFor(kPoolBound));
  }
  void TearDown() override {
    fib::setMinWorkers(savedMin_);
    fib::setIdleTimeout(savedTimeout_);
  }
  int savedMin_ = 0;
  std::chrono::milliseconds savedTimeout_{};
};

TEST_F(FiberPoolSizing, MinimumIsPrestartedAndIdleWorkersAboveItRetire) {
  fib::setIdleTimeout(10ms);
  fib::setMinWorkers(0);
  // Once a fiber has run, a new minimum starts its workers at once.
  fib::fiber_t first = 0;
  ASSERT_EQ(0, fib::start(&first, [] {}));
  ASSERT_EQ(0, fib::join(first));
  ASSERT_TRUE(eventually([] { return fib::poolStats().workers == 0; }));

  fib::setMinWorkers(3);
  ASSERT_TRUE(eventually([] {
    auto s = fib::poolStats();
    return s.workers == 3 && s.idle == 3;
  }));

  // A burst beyond the minimum grows the pool, then shrinks back to the minimum.
  constexpr int kBurst = 12;
  fib::CountdownEvent barrier(kBurst), done(kBurst);
  std::atomic<int> peak{0};
  for (int i = 0; i < kBurst; ++i) {
    ASSERT_EQ(0, fib::start(nullptr, [&] {
      barrier.signal();
      barrier.wait();
      int w = fib::poolStats().workers;
      int p = peak.load();
      while (w > p && !peak.compare_exchange_weak(p, w)) {
      }
      done.signal();
    }));
  }
  ASSERT_EQ(0, done.waitFor(kPoolBound));
  EXPECT_GE(peak.load(), kBurst);
  EXPECT_TRUE(eventually([] { return fib::poolStats().workers == 3; }));
  // Workers at the minimum do not retire, however long they idle.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(3, fib::poolStats().workers);
}

// Threads of this process, whatever their names.
int fiberPoolThreadCount() { return qvo::testing::threadsNamed(""); }

// In a process of its own: the pool there has never run a fiber.
TEST(FiberPoolFirstUseDeathTest, AMinimumSetBeforeAnyFiberStartsItsWorkersWithTheFirstFiber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int threads = fiberPoolThreadCount();
        fib::setMinWorkers(6);
        // Nothing is started for a pool no one uses: a process that never starts a fiber pays
        // for no worker threads.
        std::this_thread::sleep_for(20ms);
        if (fib::poolStats().workers != 0 || fiberPoolThreadCount() != threads) std::_Exit(1);
        fib::fiber_t id = 0;
        std::atomic<bool> ran{false};
        if (fib::start(&id, [&] { ran = true; }) != 0 || fib::join(id) != 0 || !ran) std::_Exit(2);
        // The first fiber brought up the whole minimum, and no worker beyond it.
        if (!eventually([] { return fib::poolStats().idle == 6; })) std::_Exit(3);
        if (fib::poolStats().workers != 6) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FiberPoolSizing, IdleWorkersAreReusedInsteadOfSpawningNew) {
  constexpr int kWorkers = 8;
  fib::setIdleTimeout(std::chrono::minutes(10));
  fib::setMinWorkers(kWorkers);
  ASSERT_TRUE(eventually([] {
    auto s = fib::poolStats();
    return s.idle == s.workers && s.idle >= kWorkers && s.queued == 0;
  }));
  const int before = fib::poolStats().workers;

  for (int round = 0; round < 3; ++round) {
    ASSERT_NO_FATAL_FAILURE(runTogether(kWorkers));
    ASSERT_TRUE(eventually([] {
      auto s = fib::poolStats();
      return s.idle == s.workers;
    }));
  }
  EXPECT_EQ(before, fib::poolStats().workers);
}

TEST_F(FiberPoolSizing, OneFiberAtATimeRunsOnTheMostRecentlyIdleWorkerAndTheRestRetire) {
  // A caller running one fiber at a time gets the worker that just went idle (its thread is the
  // one still warm); the workers a burst left behind idle on and retire. Waking the longest-idle
  // worker instead rotates the calls over all of them and none ever retires.
  fib::setIdleTimeout(std::chrono::minutes(10));
  fib::setMinWorkers(0);
  constexpr int kBurst = 4;
  ASSERT_NO_FATAL_FAILURE(runTogether(kBurst));
  auto allIdle = [] {
    auto s = fib::poolStats();
    return s.idle == s.workers && s.queued == 0;
  };
  ASSERT_TRUE(eventually(allIdle));
  ASSERT_GE(fib::poolStats().workers, kBurst);
  // One call, with every worker idle and the previous call's worker the last to have become so.
  auto runOne = [&](std::thread::id* where) {
    ASSERT_TRUE(eventually(allIdle));
    fib::fiber_t id = 0;
    ASSERT_EQ(0, fib::start(&id, [where] { *where = std::this_thread::get_id(); }));
    ASSERT_EQ(0, fib::join(id));
  };

  std::thread::id first;
  ASSERT_NO_FATAL_FAILURE(runOne(&first));
  for (int i = 0; i < 2 * kBurst; ++i) {
    std::thread::id where;
    ASSERT_NO_FATAL_FAILURE(runOne(&where));
    EXPECT_EQ(where, first) << "call " << i;
  }

  // With a short idle time the calls go on while every other worker retires.
  fib::setIdleTimeout(200ms);
  const auto bound = std::chrono::steady_clock::now() + 5s;
  while (fib::poolStats().workers > 1 && std::chrono::steady_clock::now() < bound) {
    std::thread::id where;
    ASSERT_NO_FATAL_FAILURE(runOne(&where));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(fib::poolStats().workers, 1);
}

}  // namespace

/*
 * Exercises coroutine sleeps, on a hand-moved clock except in the last test, which uses real
 * timers. The fixture swaps in a new ManualSleepClock before a test and puts the earlier clock
 * back afterwards, so a positive sleep ends when the test calls advance(). The usual order is to
 * start the task, move the time, then check flags, logs and the clock's pending() count. Where a
 * task runs on a pool thread, a promise or syncAwait brings its result back to the test thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/coro/collect.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/lazy.h"
#include "runtime/coro/sleep.h"
#include "runtime/coro/sync_await.h"

namespace qvrt::coro {
namespace {

using namespace std::chrono_literals;

class CoroSleepManualClockTest : public testing::Test {
 protected:
  // setSleepClock returns the clock it replaces, which is kept so that TearDown can reinstall it.
  void SetUp() override { previous_ = setSleepClock(clock_); }
  void TearDown() override { setSleepClock(previous_); }

  std::shared_ptr<ManualSleepClock> clock_ = std::make_shared<ManualSleepClock>();
  std::shared_ptr<SleepClock> previous_;
};

TEST_F(CoroSleepManualClockTest, WakesExactlyAtTheDueTime) {
  bool done = false;
  // The flag is a parameter, not a capture: parameters live in the coroutine frame, while captures
  // would die with this temporary closure before the sleep ends.
  [](bool& done) -> Lazy<void> {
    co_await sleepFor(100ms);
    done = true;
  }(done)
                        .start([](Try<void> r) { r.value(); });
  EXPECT_EQ(clock_->pending(), 1u);
  // 99 ms plus 1 ms lands exactly on the 100 ms due time, so waking either early or one step late
  // fails.
  clock_->advance(99ms);
  EXPECT_FALSE(done);
  clock_->advance(1ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(clock_->pending(), 0u);
}

TEST_F(CoroSleepManualClockTest, NonPositiveDurationsDoNotSuspend) {
  for (auto d : {SleepClock::Duration::zero(), SleepClock::Duration(-5ms)}) {
    bool done = false;
    [](bool& done, SleepClock::Duration d) -> Lazy<void> {
      co_await sleepFor(d);
      done = true;
    }(done, d)
                                               .start([](Try<void>) {});
    // No advance() came before this check, so the task must have run to its end without waiting
    // for the clock.
    EXPECT_TRUE(done);
    EXPECT_EQ(clock_->pending(), 0u);
  }
}

TEST_F(CoroSleepManualClockTest, SleepersFireInDueOrderAndChainedSleepsWithinOneAdvance) {
  std::vector<std::string> log;
  auto sleeper = [&log](std::string name, std::chrono::milliseconds first,
                        std::chrono::milliseconds second) -> Lazy<void> {
    co_await sleepFor(first);
    log.push_back(name + "1");
    co_await sleepFor(second);
    log.push_back(name + "2");
  };
  std::vector<Lazy<void>> tasks;
  tasks.push_back(sleeper("a", 30ms, 30ms));  // due 30, 60
  tasks.push_back(sleeper("b", 10ms, 5ms));   // due 10, 15
  tasks.push_back(sleeper("c", 20ms, 50ms));  // due 20, 70
  bool finished = false;
  collectAll(std::move(tasks)).start([&](auto) { finished = true; });
  // One step must also serve sleeps that begin during it: b wakes at 10 and again at 15, a at 30
  // and again at 60. The second sleep of c is due at 20 + 50 = 70, so the collection stays
  // unfinished.
  clock_->advance(60ms);
  EXPECT_EQ(log, (std::vector<std::string>{"b1", "b2", "c1", "a1", "a2"}));
  EXPECT_FALSE(finished);
  clock_->advance(10ms);
  EXPECT_TRUE(finished);
  EXPECT_EQ(clock_->now(), 70ms);
}

TEST_F(CoroSleepManualClockTest, BackOffLoopRunsWithoutRealWaiting) {
  // The shape of a retry loop with quadratic pauses: 0, 1, 4, 9, 16 s.
  std::vector<long> wokeAt;
  std::promise<void> done;
  [](ManualSleepClock& clock, std::vector<long>& wokeAt) -> Lazy<void> {
    for (int i = 0; i < 5; ++i) {
      co_await sleepFor(std::chrono::seconds(i * i));
      wokeAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now()).count());
    }
  }(*clock_, wokeAt)
                                                                   .start([&](Try<void>) { done.set_value(); });
  while (clock_->pending() > 0) clock_->advance(1s);
  done.get_future().get();
  EXPECT_EQ(wokeAt, (std::vector<long>{0, 1, 5, 14, 30}));
}

TEST_F(CoroSleepManualClockTest, ResumesOnTheTasksExecutorNotTheClocksThread) {
  IoContextPool pool(1);
  IoExecutor* ex = pool.getExecutor();
  std::promise<bool> onEx;
  [](IoExecutor* ex) -> Lazy<bool> {
    co_await sleepFor(5ms);
    co_return ex->currentThreadInExecutor();
  }(ex)
                            .via(ex)
                            .start([&](Try<bool> r) { onEx.set_value(r.value()); });
  while (clock_->pending() == 0) std::this_thread::yield();
  // The sleep is registered from the pool thread, hence the wait above. Advancing before that
  // would use up the only 5 ms step and leave the sleep pending.
  clock_->advance(5ms);
  EXPECT_TRUE(onEx.get_future().get());
}

TEST(CoroSleepSteadyClockTest, RealTimerResumesOnThePoolOrOnTheExecutor) {
  // Without executor: resumed by a thread of the process-wide pool.
  bool onPool = syncAwait([]() -> Lazy<bool> {
    co_await sleepFor(1ms);
    co_return globalIoContextPool().currentExecutor() != nullptr;
  }());
  EXPECT_TRUE(onPool);

  IoContextPool pool(2);
  IoExecutor* ex = pool.getExecutor();
  // Passing ex as the second argument runs the task there, so the sleep must resume on that
  // executor.
  bool onEx = syncAwait(
      [](IoExecutor* ex) -> Lazy<bool> {
        co_await sleepFor(1ms);
        co_return ex->currentThreadInExecutor();
      }(ex),
      ex);
  EXPECT_TRUE(onEx);
}

}  // namespace
}  // namespace qvrt::coro

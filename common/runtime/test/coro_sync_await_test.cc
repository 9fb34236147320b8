/*
 * Checks that syncAwait blocks for a task's outcome, and that it throws DeadlockError where
 * blocking could never end. The plain cases call it from the test thread; the deadlock cases go
 * through runOn, which puts the call on an executor's own thread and brings the outcome back
 * through a future. Tests that expect a deadlock also capture stderr, because the report is
 * written there as well as thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/lazy.h"
#include "runtime/coro/sleep.h"
#include "runtime/coro/sync_await.h"

namespace qvrt::coro {
namespace {

using namespace std::chrono_literals;

// Runs `fn` on `ex` and returns its outcome; fails the test instead of hanging.
template <typename Fn>
auto runOn(Executor* ex, Fn fn) -> decltype(fn()) {
  // The scheduled lambda holds job by reference, which is valid because this function does not
  // return before the job has finished.
  std::packaged_task<decltype(fn())()> job(std::move(fn));
  auto result = job.get_future();
  EXPECT_TRUE(ex->schedule([&job] { job(); }));
  if (result.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "job did not finish: deadlock";
    // Returning here would destroy job while the executor may still use it, so the process ends
    // instead.
    std::abort();
  }
  // get() also rethrows whatever fn threw.
  return result.get();
}

TEST(CoroSyncAwaitTest, ReturnsValueVoidAndRethrows) {
  EXPECT_EQ(syncAwait([]() -> Lazy<int> { co_return 5; }()), 5);
  int hits = 0;
  syncAwait([](int& hits) -> Lazy<void> {
    ++hits;
    co_return;
  }(hits));
  EXPECT_EQ(hits, 1);
  EXPECT_THROW(syncAwait([]() -> Lazy<void> {
                 throw std::out_of_range("x");
                 // Unreachable, but a co_return is what makes this lambda a coroutine, so the
                 // exception travels through the task instead of leaving the call itself.
                 co_return;
               }()),
               std::out_of_range);
}

TEST(CoroSyncAwaitTest, WaitsForATaskFinishedOnAnotherThread) {
  IoContextPool pool(1);
  IoExecutor* ex = pool.getExecutor();
  auto task = [](IoExecutor* ex) -> Lazy<bool> {
    co_await sleepFor(1ms);
    co_return ex->currentThreadInExecutor();
  };
  EXPECT_TRUE(syncAwait(task(ex), ex));
}

TEST(CoroSyncAwaitTest, ExecutorThatRefusesWorkDoesNotStrandTheTask) {
  IoContextPool pool(1);
  IoExecutor* ex = pool.getExecutor();
  pool.stop();
  auto task = []() -> Lazy<int> {
    co_await sleepFor(0ms);
    co_return 8;
  };
  EXPECT_EQ(syncAwait(task(), ex), 8);  // runs inline instead of waiting for a stopped executor
}

TEST(CoroSyncAwaitTest, OnTheTasksOwnExecutorThreadReportsDeadlockInsteadOfHanging) {
  IoContextPool pool(2);
  IoExecutor* ex = pool.getExecutor();
  IoExecutor* other = pool.getExecutor();
  auto task = []() -> Lazy<int> { co_return 1; };

  testing::internal::CaptureStderr();
  std::string error = runOn(ex, [&]() -> std::string {
    try {
      syncAwait(task(), ex);
      return "no error";
    } catch (const DeadlockError& e) {
      return e.what();
    }
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("coro-io-"), std::string::npos) << error;
  EXPECT_NE(err.find("deadlock"), std::string::npos) << err;
  // One newline means that the whole report is a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // A task bound to another executor may be awaited from there.
  EXPECT_EQ(runOn(ex, [&] { return syncAwait(task(), other); }), 1);
}

TEST(CoroSyncAwaitTest, SleepNeedingTheBlockedIoThreadIsReported) {
  IoContextPool pool(1);
  IoExecutor* ex = pool.getExecutor();
  // The task has no executor of its own, but setEx(ex) makes the sleep resume on ex, whose only
  // thread is the one blocked in syncAwait.
  auto task = [](IoExecutor* ex) -> Lazy<void> { co_await sleepFor(1ms).setEx(ex); };
  testing::internal::CaptureStderr();
  bool reported = runOn(ex, [&] {
    try {
      syncAwait(task(ex));
      return false;
    } catch (const DeadlockError&) {
      return true;
    }
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reported);
  EXPECT_NE(err.find("deadlock"), std::string::npos);
}

TEST(CoroSyncAwaitTest, SleepWithoutExecutorFromAProcessPoolThreadUsesAnotherContext) {
  IoContextPool& pool = globalIoContextPool(4);
  if (pool.size() < 2) GTEST_SKIP() << "the process-wide pool was created with one context";
  auto task = []() -> Lazy<int> {
    co_await sleepFor(1ms);
    co_return 3;
  };
  // Round robin would hand out the calling thread's own context on some of these rounds.
  for (std::size_t i = 0; i < 2 * pool.size(); ++i) {
    // The sleep has to pick a context other than the caller's, whose thread is blocked here. With
    // a single context there is none, hence the skip above.
    EXPECT_EQ(runOn(pool.getExecutor(), [&] { return syncAwait(task()); }), 3);
  }
}

}  // namespace
}  // namespace qvrt::coro

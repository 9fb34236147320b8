#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <utility>

#include "runtime/coro/async_await.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/lazy.h"
#include "runtime/coro/sync_await.h"

namespace qvrt::coro {
namespace {

using namespace std::chrono_literals;

std::thread::id threadOf(IoExecutor* ex) {
  std::promise<std::thread::id> id;
  EXPECT_TRUE(ex->schedule([&] { id.set_value(std::this_thread::get_id()); }));
  return id.get_future().get();
}

TEST(CoroIoContextPoolTest, RoundRobinOverContextsWithOneThreadEach) {
  IoContextPool pool(3);
  ASSERT_EQ(pool.size(), 3u);
  std::vector<IoExecutor*> order;
  for (int i = 0; i < 6; ++i) order.push_back(pool.getExecutor());
  EXPECT_EQ(std::set<IoExecutor*>(order.begin(), order.end()).size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], order[i + 3]);

  std::set<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    IoExecutor* ex = order[i];
    std::thread::id first = threadOf(ex);
    EXPECT_EQ(threadOf(ex), first);  // always the same thread
    EXPECT_NE(first, std::this_thread::get_id());
    threads.insert(first);
    // The pool recognises its own thread, and the executor its own.
    std::promise<std::pair<IoExecutor*, bool>> seen;
    ex->schedule([&] { seen.set_value({pool.currentExecutor(), ex->currentThreadInExecutor()}); });
    EXPECT_EQ(seen.get_future().get(), std::make_pair(ex, true));
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(pool.currentExecutor(), nullptr);
  EXPECT_FALSE(order[0]->currentThreadInExecutor());

  std::set<boost::asio::io_context*> contexts;
  for (int i = 0; i < 3; ++i) contexts.insert(&pool.get());
  EXPECT_EQ(contexts.size(), 3u);
}

// Threads of this process. A thread exists from the moment its start returns; other threads of
// the test program may end meanwhile, so counts are compared as upper bounds.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The thread count once it is at most `limit`, or after two seconds: a joined thread leaves
// /proc a moment after its joiner returns.
int threadCountWithin(int limit) {
  int n = threadCount();
  for (int i = 0; i < 200 && n > limit; ++i) {
    std::this_thread::sleep_for(10ms);
    n = threadCount();
  }
  return n;
}

TEST(CoroIoContextPoolTest, AContextsThreadStartsWhenTheContextIsFirstHandedOut) {
  const int before = threadCount();
  {
    IoContextPool pool(4);
    EXPECT_LE(threadCountWithin(before), before);
    IoExecutor* a = pool.getExecutor();
    IoExecutor* b = pool.getExecutor();
    EXPECT_LE(threadCountWithin(before + 2), before + 2);
    // Each handed-out context runs its jobs at once, on a thread of its own.
    std::thread::id ta = threadOf(a), tb = threadOf(b);
    EXPECT_NE(ta, tb);
    EXPECT_NE(ta, std::this_thread::get_id());
    // Round robin: the next two start their threads, then the first comes back with its own.
    IoExecutor* c = pool.getExecutor();
    boost::asio::io_context& d = pool.get();
    std::promise<std::thread::id> onD;
    boost::asio::post(d, [&] { onD.set_value(std::this_thread::get_id()); });
    const std::set<std::thread::id> four{ta, tb, threadOf(c), onD.get_future().get()};
    EXPECT_EQ(four.size(), 4u);
    EXPECT_EQ(pool.getExecutor(), a);
    EXPECT_EQ(threadOf(a), ta);
    EXPECT_LE(threadCountWithin(before + 4), before + 4);
  }
  // A pool stopped with contexts never handed out ends, and so do its threads.
  {
    IoContextPool pool(3);
    IoExecutor* a = pool.getExecutor();
    EXPECT_NE(threadOf(a), std::this_thread::get_id());
    EXPECT_LE(threadCountWithin(before + 1), before + 1);
    pool.stop();
    EXPECT_FALSE(pool.getExecutor()->schedule([] {}));
  }
  EXPECT_LE(threadCountWithin(before), before);
}

TEST(CoroIoContextPoolTest, DefaultSizeAndStop) {
  IoContextPool pool;
  EXPECT_EQ(pool.size(), std::max(1u, std::thread::hardware_concurrency()));
  IoExecutor* ex = pool.getExecutor();
  pool.stop();
  EXPECT_FALSE(ex->schedule([] {}));
  pool.stop();  // idempotent
}

TEST(CoroIoContextPoolTest, ProcessWidePoolIsSizedByItsFirstUser) {
  IoContextPool& first = globalIoContextPool(4);
  std::size_t size = first.size();
  IoContextPool& second = globalIoContextPool(size + 7);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.size(), size);
}

TEST(CoroAsyncAwaitTest, ResumesFromAnAsioCompletionHandler) {
  IoContextPool pool(1);
  IoExecutor* io = pool.getExecutor();
  auto task = [](IoExecutor* io) -> Lazy<std::pair<bool, bool>> {
    boost::asio::steady_timer timer(io->context(), 1ms);
    auto ec = co_await asyncAwait<boost::system::error_code>([&](auto handler) { timer.async_wait(handler); });
    // No executor: the coroutine continues on the thread that ran the handler.
    co_return std::make_pair(!ec, io->currentThreadInExecutor());
  };
  EXPECT_EQ(syncAwait(task(io)), std::make_pair(true, true));
}

TEST(CoroAsyncAwaitTest, HandlerArgumentsBuildTheResult) {
  IoContextPool pool(1);
  auto& ctx = pool.get();
  auto task = [&]() -> Lazy<std::pair<int, std::string>> {
    co_return co_await asyncAwait<std::pair<int, std::string>>(
        [&](auto handler) { boost::asio::post(ctx, [handler] { handler(7, std::string("seven")); }); });
  };
  EXPECT_EQ(syncAwait(task()), std::make_pair(7, std::string("seven")));

  auto voidTask = [&]() -> Lazy<int> {
    co_await asyncAwait<void>([&](auto handler) { boost::asio::post(ctx, [handler] { handler(1, 2.0); }); });
    co_return 1;
  };
  EXPECT_EQ(syncAwait(voidTask()), 1);
}

TEST(CoroAsyncAwaitTest, HandlerCalledBeforeTheOperationReturns) {
  auto task = []() -> Lazy<int> { co_return co_await asyncAwait<int>([](auto handler) { handler(5); }); };
  EXPECT_EQ(syncAwait(task()), 5);
}

TEST(CoroAsyncAwaitTest, ResumesOnTheRequestedExecutor) {
  IoContextPool pool(2);
  IoExecutor* io = pool.getExecutor();
  IoExecutor* target = pool.getExecutor();
  auto viaArgument = [&]() -> Lazy<bool> {
    co_await asyncAwait<void>(target, [&](auto handler) { boost::asio::post(io->context(), handler); });
    co_return target->currentThreadInExecutor();
  };
  EXPECT_TRUE(syncAwait(viaArgument()));

  // Without an argument the coroutine's own executor is used.
  auto viaCoroutine = [&]() -> Lazy<bool> {
    co_await asyncAwait<void>([&](auto handler) { boost::asio::post(io->context(), handler); });
    co_return target->currentThreadInExecutor();
  };
  EXPECT_TRUE(syncAwait(viaCoroutine(), target));
}

}  // namespace
}  // namespace qvrt::coro

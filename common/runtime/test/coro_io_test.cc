#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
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

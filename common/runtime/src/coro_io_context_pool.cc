/*
 * Runs a fixed set of io_contexts, each served by one thread, and hands them out in round-robin
 * order. Threads start lazily: getExecutor and start go through ensureThread, while nextExecutor
 * hands out an executor as it is. A running thread publishes its executor in a thread-local, from
 * which the current-executor queries answer. Stopping first bars new thread starts, then stops the
 * contexts and joins their threads.
 */
#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "runtime/coro/io_context_pool.h"

namespace qvrt::coro {

namespace {
thread_local const IoExecutor* tlCurrentIoExecutor = nullptr;
}  // namespace

struct IoExecutor::Impl {
  boost::asio::io_context context{1};
  // Keeps run() from returning while the queue is empty; without it an idle thread would end.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      boost::asio::make_work_guard(context)};
  std::atomic<bool> stopped{false};
  std::atomic<bool> threadStarted{false};  // the context's thread starts when it is first handed out

  void run(const IoExecutor* self) {
    tlCurrentIoExecutor = self;
    context.run();
    tlCurrentIoExecutor = nullptr;
  }
};

IoExecutor::IoExecutor(std::string name) : Executor(std::move(name)), impl_(std::make_unique<Impl>()) {}

IoExecutor::~IoExecutor() = default;

// True means queued, not run: the function waits until the context's thread runs it, even when
// called from that thread.
bool IoExecutor::schedule(Func func) {
  if (!func || impl_->stopped.load(std::memory_order_acquire)) return false;
  boost::asio::post(impl_->context, std::move(func));
  return true;
}

bool IoExecutor::currentThreadInExecutor() const { return tlCurrentIoExecutor == this; }

boost::asio::io_context& IoExecutor::context() noexcept { return impl_->context; }

bool IoExecutor::running() const noexcept { return impl_->threadStarted.load(std::memory_order_acquire); }

IoContextPool::IoContextPool(std::size_t size) {
  // hardware_concurrency() may return 0; at least one executor is needed because selection takes
  // the counter modulo their number.
  if (size == 0) size = std::max(1u, std::thread::hardware_concurrency());
  executors_.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    executors_.push_back(std::make_unique<IoExecutor>("coro-io-" + std::to_string(i)));
  }
  threads_.resize(size);
}

bool IoContextPool::ensureThread(std::size_t i) noexcept {
  IoExecutor* ex = executors_[i].get();
  if (ex->impl_->threadStarted.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lk(startMutex_);
  // Two callers can both pass the unlocked check; assigning over a joinable std::thread would
  // terminate the process.
  if (ex->impl_->threadStarted.load(std::memory_order_relaxed)) return true;
  if (startsClosed_) return false;
  try {
    threads_[i] = std::thread([ex, i] {
      std::string name = "coro-io-" + std::to_string(i);
      // Linux refuses thread names longer than 15 characters plus the terminator.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      ex->impl_->run(ex);
    });
  } catch (const std::system_error&) {
    // The flag stays false, so a later call tries again.
    return false;
  }
  ex->impl_->threadStarted.store(true, std::memory_order_release);
  return true;
}

IoContextPool::~IoContextPool() { stop(); }

IoExecutor* IoContextPool::getExecutor() noexcept {
  const std::size_t n = executors_.size();
  // With 4 executors and the counter at 6, first is 2 and the loop tries 2, 3, 0, 1.
  const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed) % n;
  // A context whose thread cannot be started is passed over for one that runs.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (first + k) % n;
    if (ensureThread(i)) return executors_[i].get();
  }
  // Never null, but work posted here waits until a later call manages to start the thread.
  return executors_[first].get();
}

boost::asio::io_context& IoContextPool::get() noexcept { return getExecutor()->context(); }

IoExecutor* IoContextPool::nextExecutor() noexcept {
  return executors_[next_.fetch_add(1, std::memory_order_relaxed) % executors_.size()].get();
}

bool IoContextPool::start(IoExecutor* ex) noexcept {
  for (std::size_t i = 0; i < executors_.size(); ++i) {
    if (executors_[i].get() == ex) return ensureThread(i);
  }
  return false;
}

IoExecutor* IoContextPool::runningExecutor() noexcept {
  for (const auto& ex : executors_) {
    if (ex->running()) return ex.get();
  }
  return getExecutor();
}

IoExecutor* IoContextPool::currentExecutor() const noexcept {
  for (const auto& ex : executors_) {
    if (ex.get() == tlCurrentIoExecutor) return ex.get();
  }
  return nullptr;
}

void IoContextPool::stop() {
  // Held through the joins, so a concurrent second caller returns only after they are done.
  std::lock_guard<std::mutex> lk(stopMutex_);
  if (stopped_) return;
  stopped_ = true;
  {
    // No thread starts from here on; one being started is in threads_ before the joins below.
    std::lock_guard<std::mutex> starts(startMutex_);
    startsClosed_ = true;
  }
  for (auto& ex : executors_) {
    ex->impl_->stopped.store(true, std::memory_order_release);
    ex->impl_->work.reset();
    // Makes run() return without running handlers still queued.
    ex->impl_->context.stop();
  }
  for (auto& t : threads_) {
    // A thread cannot join itself, so a stop called from a pool thread detaches that one.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

// Only the first call's size counts.
IoContextPool& globalIoContextPool(std::size_t size) {
  static IoContextPool pool(size);
  return pool;
}

}  // namespace qvrt::coro

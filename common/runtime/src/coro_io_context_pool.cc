#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <optional>
#include <string>

#include "runtime/coro/io_context_pool.h"

namespace qvrt::coro {

namespace {
thread_local const IoExecutor* tlCurrentIoExecutor = nullptr;
}  // namespace

struct IoExecutor::Impl {
  boost::asio::io_context context{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      boost::asio::make_work_guard(context)};
  std::atomic<bool> stopped{false};

  void run(const IoExecutor* self) {
    tlCurrentIoExecutor = self;
    context.run();
    tlCurrentIoExecutor = nullptr;
  }
};

IoExecutor::IoExecutor(std::string name) : Executor(std::move(name)), impl_(std::make_unique<Impl>()) {}

IoExecutor::~IoExecutor() = default;

bool IoExecutor::schedule(Func func) {
  if (!func || impl_->stopped.load(std::memory_order_acquire)) return false;
  boost::asio::post(impl_->context, std::move(func));
  return true;
}

bool IoExecutor::currentThreadInExecutor() const { return tlCurrentIoExecutor == this; }

boost::asio::io_context& IoExecutor::context() noexcept { return impl_->context; }

IoContextPool::IoContextPool(std::size_t size) {
  if (size == 0) size = std::max(1u, std::thread::hardware_concurrency());
  executors_.reserve(size);
  threads_.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    executors_.push_back(std::make_unique<IoExecutor>("coro-io-" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < size; ++i) {
    IoExecutor* ex = executors_[i].get();
    threads_.emplace_back([ex, i] {
      std::string name = "coro-io-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      ex->impl_->run(ex);
    });
  }
}

IoContextPool::~IoContextPool() { stop(); }

IoExecutor* IoContextPool::getExecutor() noexcept {
  return executors_[next_.fetch_add(1, std::memory_order_relaxed) % executors_.size()].get();
}

boost::asio::io_context& IoContextPool::get() noexcept { return getExecutor()->context(); }

IoExecutor* IoContextPool::currentExecutor() const noexcept {
  for (const auto& ex : executors_) {
    if (ex.get() == tlCurrentIoExecutor) return ex.get();
  }
  return nullptr;
}

void IoContextPool::stop() {
  std::lock_guard<std::mutex> lk(stopMutex_);
  if (stopped_) return;
  stopped_ = true;
  for (auto& ex : executors_) {
    ex->impl_->stopped.store(true, std::memory_order_release);
    ex->impl_->work.reset();
    ex->impl_->context.stop();
  }
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

IoContextPool& globalIoContextPool(std::size_t size) {
  static IoContextPool pool(size);
  return pool;
}

}  // namespace qvrt::coro

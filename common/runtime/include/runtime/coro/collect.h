#pragma once

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/coro/lazy.h"
#include "runtime/coro/try.h"

namespace qvrt::coro {

namespace detail {

template <typename T>
struct CollectAllState {
  explicit CollectAllState(std::size_t n) : results(n), remaining(n + 1) {}
  std::vector<Try<T>> results;
  std::atomic<std::size_t> remaining;
  std::coroutine_handle<> waiter;
  Executor* ex = nullptr;
};

template <typename T>
class CollectAllAwaiter {
 public:
  explicit CollectAllAwaiter(std::vector<Lazy<T>>& tasks)
      : tasks_(tasks), state_(std::make_shared<CollectAllState<T>>(tasks.size())) {}

  bool await_ready() const noexcept { return tasks_.empty(); }

  template <typename P>
  bool await_suspend(std::coroutine_handle<P> h) {
    state_->waiter = h;
    state_->ex = executorOf(h);
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      Lazy<T>& t = tasks_[i];
      if (t.getExecutor() == nullptr) t.setEx(state_->ex);
      std::move(t).start([st = state_, i](Try<T> r) {
        st->results[i] = std::move(r);
        if (st->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) resumeOn(st->ex, st->waiter);
      });
    }
    // The awaiter holds one count itself so that tasks finishing inline cannot resume the
    // waiter before it has suspended; when it drops the last count, continue without suspending.
    return state_->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1;
  }

  std::vector<Try<T>> await_resume() { return std::move(state_->results); }

 private:
  std::vector<Lazy<T>>& tasks_;
  std::shared_ptr<CollectAllState<T>> state_;
};

}  // namespace detail

// Runs every task at once (each starts inline until it first suspends, in order) and yields
// their outcomes in input order once all have finished. Failures stay in their Try; the
// collection itself never throws. Tasks without executor inherit the awaiting coroutine's.
template <typename T>
Lazy<std::vector<Try<T>>> collectAll(std::vector<Lazy<T>> tasks) {
  co_return co_await detail::CollectAllAwaiter<T>(tasks);
}

}  // namespace qvrt::coro

#pragma once

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/coro/executor.h"
#include "runtime/coro/lazy.h"

namespace qvrt::coro {

namespace detail {

template <typename R>
struct AsyncResult {
  std::optional<R> value;
  template <typename... Args>
  void set(Args&&... args) {
    if constexpr (std::is_constructible_v<R, Args&&...>) {
      value.emplace(std::forward<Args>(args)...);
    } else {
      value.emplace(R{std::forward<Args>(args)...});
    }
  }
  R take() { return std::move(*value); }
};

template <>
struct AsyncResult<void> {
  template <typename... Args>
  void set(Args&&...) noexcept {}
  void take() noexcept {}
};

template <typename R, typename Op>
class AsyncAwaiter {
 public:
  // Completion handler given to the operation; call it exactly once.
  class Handler {
   public:
    Handler(AsyncResult<R>* result, std::coroutine_handle<> h, Executor* ex) noexcept
        : result_(result), h_(h), ex_(ex) {}
    template <typename... Args>
    void operator()(Args&&... args) const {
      result_->set(std::forward<Args>(args)...);
      resumeOn(ex_, h_);
    }

   private:
    AsyncResult<R>* result_;
    std::coroutine_handle<> h_;
    Executor* ex_;
  };

  AsyncAwaiter(Op op, Executor* ex, bool useCoroutineExecutor)
      : op_(std::move(op)), ex_(ex), useCoroutineExecutor_(useCoroutineExecutor) {}

  bool await_ready() const noexcept { return false; }

  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    Executor* ex = useCoroutineExecutor_ ? executorOf(h) : ex_;
    // The handler may run (and resume the coroutine) before op_ returns: touch nothing after.
    op_(Handler(&result_, h, ex));
  }

  R await_resume() { return result_.take(); }

 private:
  Op op_;
  Executor* ex_;
  bool useCoroutineExecutor_;
  AsyncResult<R> result_;
};

}  // namespace detail

// Suspends the awaiting coroutine, calls `op(handler)` to start an asynchronous operation
// (an Asio one, typically), and resumes when the operation calls the handler. The handler's
// arguments build the awaited R (R{args...}); for R = void they are dropped. The coroutine
// resumes on `ex` (inline when the handler already runs there), or on the handler's thread
// when `ex` is null.
template <typename R, typename Op>
detail::AsyncAwaiter<R, std::decay_t<Op>> asyncAwait(Executor* ex, Op&& op) {
  return detail::AsyncAwaiter<R, std::decay_t<Op>>(std::forward<Op>(op), ex, false);
}

// As above, resuming on the awaiting coroutine's own executor (or the handler's thread).
template <typename R, typename Op>
detail::AsyncAwaiter<R, std::decay_t<Op>> asyncAwait(Op&& op) {
  return detail::AsyncAwaiter<R, std::decay_t<Op>>(std::forward<Op>(op), nullptr, true);
}

}  // namespace qvrt::coro

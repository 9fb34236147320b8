#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

#include "runtime/coro/executor.h"
#include "runtime/coro/try.h"

namespace qvrt::coro {

template <typename T = void>
class Lazy;

namespace detail {

// Part of every promise of this module: the executor the coroutine runs under (may be null).
struct PromiseBase {
  Executor* executor_ = nullptr;
};

template <typename P>
Executor* executorOf(std::coroutine_handle<P> h) noexcept {
  if constexpr (std::is_base_of_v<PromiseBase, P>) {
    return h.promise().executor_;
  } else {
    return nullptr;
  }
}

// Resumes `h` on `ex` when one is given and the calling thread is not one of its threads;
// inline otherwise, and inline as well when the executor refuses the job (better late on the
// wrong thread than never).
inline void resumeOn(Executor* ex, std::coroutine_handle<> h) {
  if (ex != nullptr && !ex->currentThreadInExecutor()) {
    if (ex->schedule([h] { h.resume(); })) return;
  }
  h.resume();
}

// Symmetric transfer in bounded stack whatever the optimiser does with tail calls: a transfer
// out of the coroutine that the innermost trampoline on this thread is running is handed back
// to that trampoline; any other transfer (first on this thread, or from a coroutine someone
// resumed directly) runs a trampoline of its own.
struct TransferFrame {
  std::coroutine_handle<> current;
  std::coroutine_handle<> next;
  TransferFrame* prev = nullptr;
};

inline TransferFrame*& transferTop() noexcept {
  thread_local TransferFrame* top = nullptr;
  return top;
}

// Called from await_suspend of `from` (already suspended): continues with `to`.
inline std::coroutine_handle<> transfer(std::coroutine_handle<> from, std::coroutine_handle<> to) noexcept {
  TransferFrame*& top = transferTop();
  if (top != nullptr && top->current == from) {
    top->next = to;
    return std::noop_coroutine();
  }
  TransferFrame frame;
  frame.prev = top;
  top = &frame;
  while (to) {
    frame.current = to;
    frame.next = {};
    to.resume();
    to = frame.next;
  }
  top = frame.prev;
  // `from` may be gone by now: the caller must not touch it or its awaiter.
  return std::noop_coroutine();
}

class LazyPromiseBase : public PromiseBase {
 public:
  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      LazyPromiseBase& p = h.promise();
      std::coroutine_handle<> next = p.continuation_;
      if (!next) return std::noop_coroutine();
      Executor* back = p.continuationEx_;
      if (back != nullptr && !back->currentThreadInExecutor()) {
        if (back->schedule([next] { next.resume(); })) return std::noop_coroutine();
      }
      return transfer(h, next);
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }

  std::coroutine_handle<> continuation_;
  // Executor of the awaiting coroutine when it differs from ours: the awaiter resumes there.
  Executor* continuationEx_ = nullptr;
  // Set by via(): the start is scheduled on the executor instead of running inline.
  bool reschedule_ = false;
};

template <typename T>
class LazyPromise : public LazyPromiseBase {
 public:
  Lazy<T> get_return_object() noexcept;
  template <typename U>
    requires std::is_convertible_v<U&&, T>
  void return_value(U&& v) {
    result_.emplace(std::forward<U>(v));
  }
  void unhandled_exception() noexcept { result_.setException(std::current_exception()); }

  Try<T> result_;
};

template <>
class LazyPromise<void> : public LazyPromiseBase {
 public:
  Lazy<void> get_return_object() noexcept;
  void return_void() noexcept { result_.emplace(); }
  void unhandled_exception() noexcept { result_.setException(std::current_exception()); }

  Try<void> result_;
};

// Awaits a child Lazy: binds it to the awaiting coroutine and transfers control to it.
template <typename T>
class LazyAwaiterBase {
 public:
  using Handle = std::coroutine_handle<LazyPromise<T>>;
  explicit LazyAwaiterBase(Handle h) noexcept : child_(h) {}

  bool await_ready() const noexcept { return false; }

  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
    assert(child_ && "awaiting an empty Lazy");
    LazyPromise<T>& cp = child_.promise();
    Executor* pex = executorOf(parent);
    cp.continuation_ = parent;
    if (cp.executor_ == nullptr) cp.executor_ = pex;
    if (pex != nullptr && cp.executor_ != pex) cp.continuationEx_ = pex;
    if (cp.reschedule_ && cp.executor_ != nullptr && !cp.executor_->currentThreadInExecutor()) {
      Handle c = child_;
      // After a successful schedule the child may already run (and finish) on another thread:
      // nothing of this awaiter may be touched any more.
      if (cp.executor_->schedule([c] { c.resume(); })) return std::noop_coroutine();
    }
    return transfer(parent, child_);
  }

 protected:
  Handle child_;
};

template <typename T>
class LazyValueAwaiter : public LazyAwaiterBase<T> {
 public:
  using LazyAwaiterBase<T>::LazyAwaiterBase;
  T await_resume() {
    if constexpr (std::is_void_v<T>) {
      this->child_.promise().result_.value();
    } else {
      return std::move(this->child_.promise().result_).value();
    }
  }
};

template <typename T>
class LazyTryAwaiter : public LazyAwaiterBase<T> {
 public:
  using LazyAwaiterBase<T>::LazyAwaiterBase;
  Try<T> await_resume() noexcept { return std::move(this->child_.promise().result_); }
};

// Fire-and-forget coroutine that drives a started Lazy.
struct Detached {
  struct promise_type : PromiseBase {
    Detached get_return_object() const noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { std::terminate(); }
  };
};

template <typename T, typename F>
Detached launch(Lazy<T> lazy, F callback);

// `co_await currentExecutor()` yields the executor of the awaiting coroutine (may be null).
class CurrentExecutorAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  template <typename P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    ex_ = executorOf(h);
    return false;
  }
  Executor* await_resume() const noexcept { return ex_; }

 private:
  Executor* ex_ = nullptr;
};

}  // namespace detail

inline detail::CurrentExecutorAwaiter currentExecutor() noexcept { return {}; }

// A lazily started coroutine yielding T. Nothing runs until it is awaited, started or passed
// to syncAwait. Awaiting transfers control symmetrically, so chains of any depth run in
// bounded stack. An exception leaving the body is kept and rethrown to the awaiter.
// An awaited Lazy without executor of its own inherits the awaiting coroutine's executor.
template <typename T>
class [[nodiscard]] Lazy {
 public:
  using promise_type = detail::LazyPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;
  using ValueType = T;

  Lazy() noexcept = default;
  explicit Lazy(Handle h) noexcept : handle_(h) {}
  Lazy(Lazy&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Lazy& operator=(Lazy&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;
  ~Lazy() { reset(); }

  bool valid() const noexcept { return static_cast<bool>(handle_); }
  Executor* getExecutor() const noexcept { return handle_ ? handle_.promise().executor_ : nullptr; }

  // Binds the task to `ex`: it starts there (when started or awaited from another thread) and
  // every job it schedules goes there.
  Lazy via(Executor* ex) && {
    assert(handle_);
    handle_.promise().executor_ = ex;
    handle_.promise().reschedule_ = ex != nullptr;
    return std::move(*this);
  }

  // Binds the task to `ex` without moving its start: it runs inline until it first suspends.
  Lazy& setEx(Executor* ex) & {
    assert(handle_);
    handle_.promise().executor_ = ex;
    return *this;
  }
  Lazy setEx(Executor* ex) && {
    setEx(ex);
    return std::move(*this);
  }

  // Runs the task detached: inline up to its first suspension (on its executor after via()),
  // then on whatever thread resumes it. `callback(Try<T>)` is called exactly once, on the
  // thread that finishes the task, and must not throw.
  template <typename F>
    requires std::is_invocable_v<std::decay_t<F>&, Try<T>>
  void start(F&& callback) && {
    assert(handle_);
    detail::launch<T, std::decay_t<F>>(std::move(*this), std::forward<F>(callback));
  }

  // co_await lazy: the value, or the task's exception rethrown.
  detail::LazyValueAwaiter<T> operator co_await() && noexcept { return detail::LazyValueAwaiter<T>(handle_); }
  // co_await lazy.coAwaitTry(): the outcome as a Try, never throws.
  detail::LazyTryAwaiter<T> coAwaitTry() && noexcept { return detail::LazyTryAwaiter<T>(handle_); }

 private:
  void reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

  Handle handle_;
};

namespace detail {

template <typename T>
Lazy<T> LazyPromise<T>::get_return_object() noexcept {
  return Lazy<T>(std::coroutine_handle<LazyPromise<T>>::from_promise(*this));
}

inline Lazy<void> LazyPromise<void>::get_return_object() noexcept {
  return Lazy<void>(std::coroutine_handle<LazyPromise<void>>::from_promise(*this));
}

template <typename T, typename F>
Detached launch(Lazy<T> lazy, F callback) {
  callback(co_await std::move(lazy).coAwaitTry());
}

}  // namespace detail

}  // namespace qvrt::coro

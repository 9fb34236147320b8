#pragma once

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "runtime/coro/executor.h"
#include "runtime/coro/lazy.h"
#include "runtime/coro/try.h"

namespace qvrt::coro {

// Thrown instead of blocking when the calling thread is one the task needs to make progress.
class DeadlockError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {

// Writes one line to stderr and throws DeadlockError when the calling thread belongs to `ex`.
void checkSyncAwait(Executor* ex);

// Reports a wait that can never end: one line to stderr, then DeadlockError.
[[noreturn]] void reportDeadlock(const char* what);

// Marks the calling thread as blocked in syncAwait for the scope's lifetime.
class SyncAwaitScope {
 public:
  SyncAwaitScope() noexcept;
  ~SyncAwaitScope();
  SyncAwaitScope(const SyncAwaitScope&) = delete;
  SyncAwaitScope& operator=(const SyncAwaitScope&) = delete;
};

// True while the calling thread is inside syncAwait (running the task's inline part).
bool inSyncAwait() noexcept;

}  // namespace detail

// Starts the task on the calling thread (on its executor after via()) and blocks until it has
// finished; returns its value or rethrows its exception. Throws DeadlockError, after one line
// on stderr, when called on a thread of the executor the task is bound to.
template <typename T>
T syncAwait(Lazy<T> lazy) {
  detail::checkSyncAwait(lazy.getExecutor());
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Try<T> result;
  {
    detail::SyncAwaitScope scope;
    std::move(lazy).start([&](Try<T> r) {
      result = std::move(r);
      // Notify under the lock: the waiter may return and destroy `cv` as soon as it is released.
      std::lock_guard<std::mutex> lk(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return done; });
  }
  return std::move(result).value();
}

// syncAwait on `ex`: the task starts there.
template <typename T>
T syncAwait(Lazy<T> lazy, Executor* ex) {
  return syncAwait(std::move(lazy).via(ex));
}

}  // namespace qvrt::coro

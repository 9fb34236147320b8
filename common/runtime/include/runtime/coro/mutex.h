#pragma once

#include <coroutine>
#include <deque>
#include <mutex>
#include <utility>

#include "runtime/coro/executor.h"
#include "runtime/coro/lazy.h"

namespace qvrt::coro {

class Mutex;

// Holds a Mutex until destroyed or unlocked; movable.
class ScopedLock {
 public:
  ScopedLock() noexcept = default;
  explicit ScopedLock(Mutex& m) noexcept : m_(&m) {}
  ScopedLock(ScopedLock&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  ScopedLock& operator=(ScopedLock&& o) noexcept {
    if (this != &o) {
      unlock();
      m_ = std::exchange(o.m_, nullptr);
    }
    return *this;
  }
  ~ScopedLock() { unlock(); }

  bool ownsLock() const noexcept { return m_ != nullptr; }
  inline void unlock();

 private:
  Mutex* m_ = nullptr;
};

// A mutex for coroutines: a contended lock suspends the coroutine instead of blocking its
// thread. Waiters get the lock in arrival order; each resumes on its own executor (or, without
// one, on the thread that unlocks).
class Mutex {
 public:
  class LockAwaiter {
   public:
    explicit LockAwaiter(Mutex& m) noexcept : m_(m) {}
    bool await_ready() noexcept { return m_.tryLock(); }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h) {
      return m_.enqueue(h, detail::executorOf(h));
    }
    void await_resume() const noexcept {}

   protected:
    Mutex& m_;
  };

  class ScopedLockAwaiter : public LockAwaiter {
   public:
    using LockAwaiter::LockAwaiter;
    ScopedLock await_resume() const noexcept { return ScopedLock(m_); }
  };

  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Takes the lock when free; never waits.
  bool tryLock() noexcept {
    std::lock_guard<std::mutex> lk(guard_);
    if (locked_) return false;
    locked_ = true;
    return true;
  }

  // co_await m.coLock(); ... m.unlock();
  LockAwaiter coLock() noexcept { return LockAwaiter(*this); }
  // auto guard = co_await m.coScopedLock();
  ScopedLockAwaiter coScopedLock() noexcept { return ScopedLockAwaiter(*this); }

  // Releases the lock, handing it straight to the first waiter if there is one.
  void unlock() {
    Waiter next;
    {
      std::lock_guard<std::mutex> lk(guard_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = waiters_.front();
      waiters_.pop_front();
    }
    detail::resumeOn(next.ex, next.h);
  }

 private:
  struct Waiter {
    std::coroutine_handle<> h;
    Executor* ex = nullptr;
  };

  // False when the lock was free and is now held by the caller (no suspension).
  bool enqueue(std::coroutine_handle<> h, Executor* ex) {
    std::lock_guard<std::mutex> lk(guard_);
    if (!locked_) {
      locked_ = true;
      return false;
    }
    waiters_.push_back(Waiter{h, ex});
    return true;
  }

  std::mutex guard_;
  bool locked_ = false;
  std::deque<Waiter> waiters_;
};

inline void ScopedLock::unlock() {
  if (Mutex* m = std::exchange(m_, nullptr)) m->unlock();
}

}  // namespace qvrt::coro

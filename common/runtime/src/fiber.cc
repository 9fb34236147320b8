#include "runtime/fiber.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/fiber_testing.h"

namespace qvrt::fiber {
namespace {

thread_local fiber_t tlsCurrentFiber = 0;

struct FiberRec {
  explicit FiberRec(fiber_t i, std::function<void()>&& f) : id(i), fn(std::move(f)) {}
  const fiber_t id;
  std::function<void()> fn;
  std::atomic<bool> stopRequested{false};
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;  // guarded by mutex
};

// A worker waiting for work; `woken` (guarded by the pool's mutex) is set by whoever takes it off
// the idle list to hand it work.
struct IdleWorker {
  std::condition_variable cond;
  bool woken = false;
};

// Elastic worker pool plus the table of live fibers. Created on first use and never destroyed,
// so detached workers never outlive it.
class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool();
    return *pool;
  }

  int start(fiber_t* id, std::function<void()>&& fn) {
    const fiber_t fid = nextId_.fetch_add(1, std::memory_order_relaxed);
    auto rec = std::make_shared<FiberRec>(fid, std::move(fn));
    {
      std::lock_guard<std::mutex> lk(liveMutex_);
      live_.emplace(fid, rec);
    }
    bool spawn = false;
    int reserve = 0;
    std::shared_ptr<IdleWorker> wake;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      queue_.push_back(rec);
      if (!inUse_) {
        // The first fiber brings up the minimum, one of those workers taking this fiber.
        inUse_ = true;
        reserve = std::max(0, min_ - workers_);
        workers_ += reserve;
      }
      if (hold_ == 0) {
        if (reserve > 0) {
          --reserve;
          spawn = true;
        } else if (queue_.size() > idle_.size() + waking_) {
          ++workers_;
          spawn = true;
        } else {
          wake = takeIdleLocked();
        }
      }
    }
    // Woken after the lock is released, so the worker does not wake only to wait for it.
    if (wake) wake->cond.notify_one();
    spawnReserved(reserve);
    if (spawn && !spawnWorker()) {
      // No thread could be made: withdraw the fiber unless a worker already took it.
      bool withdrawn = false;
      {
        std::lock_guard<std::mutex> lk(mutex_);
        --workers_;
        auto it = std::find(queue_.begin(), queue_.end(), rec);
        if (it != queue_.end()) {
          queue_.erase(it);
          withdrawn = true;
        }
      }
      if (withdrawn) {
        finish(*rec);
        if (id != nullptr) *id = 0;
        return EAGAIN;
      }
    }
    if (id != nullptr) *id = fid;
    return 0;
  }

  std::shared_ptr<FiberRec> find(fiber_t id) {
    std::lock_guard<std::mutex> lk(liveMutex_);
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
  }

  bool issued(fiber_t id) const {
    return id != 0 && id < nextId_.load(std::memory_order_relaxed);
  }

  // Before the first fiber only the figure is kept: a process that never starts a fiber starts no
  // worker.
  void setMinWorkers(int n) {
    int toSpawn = 0;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      min_ = std::max(0, n);
      toSpawn = inUse_ ? std::max(0, min_ - workers_) : 0;
      workers_ += toSpawn;
    }
    spawnReserved(toSpawn);
  }

  int minWorkers() {
    std::lock_guard<std::mutex> lk(mutex_);
    return min_;
  }

  void setIdleTimeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> lk(mutex_);
    idleTimeout_ = std::max(t, std::chrono::milliseconds(1));
    wakeAllIdleLocked();  // idle workers wait again with the new timeout
  }

  std::chrono::milliseconds idleTimeout() {
    std::lock_guard<std::mutex> lk(mutex_);
    return idleTimeout_;
  }

  PoolStats stats() {
    std::lock_guard<std::mutex> lk(mutex_);
    PoolStats s;
    s.workers = workers_;
    s.idle = static_cast<int>(idle_.size());
    s.queued = queue_.size();
    return s;
  }

  void hold() {
    std::lock_guard<std::mutex> lk(mutex_);
    ++hold_;
  }

  void release() {
    int toSpawn = 0;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      if (hold_ == 0 || --hold_ > 0) return;
      if (queue_.size() > idle_.size() + waking_) {
        toSpawn = static_cast<int>(queue_.size() - idle_.size() - waking_);
        workers_ += toSpawn;
      }
      wakeAllIdleLocked();
    }
    spawnReserved(toSpawn);
  }

 private:
  Pool() = default;

  // Starts `n` workers already counted in workers_; gives back the count of those that failed.
  void spawnReserved(int n) {
    for (int i = 0; i < n; ++i) {
      if (!spawnWorker()) {
        std::lock_guard<std::mutex> lk(mutex_);
        workers_ -= n - i;
        return;
      }
    }
  }

  bool spawnWorker() {
    try {
      std::thread([this] { workerLoop(); }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The most recently idle worker is woken first: its thread is the likeliest to be still
  // running or cheap to wake, and workers idle the longest retire.
  std::shared_ptr<IdleWorker> takeIdleLocked() {
    if (idle_.empty()) return nullptr;
    std::shared_ptr<IdleWorker> w = std::move(idle_.back());
    idle_.pop_back();
    w->woken = true;
    ++waking_;
    return w;
  }

  void wakeAllIdleLocked() {
    while (auto w = takeIdleLocked()) w->cond.notify_one();
  }

  void workerLoop() {
    auto self = std::make_shared<IdleWorker>();
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
      while (queue_.empty() || hold_ > 0) {
        self->woken = false;
        idle_.push_back(self);
        if (self->cond.wait_for(lk, idleTimeout_, [&] { return self->woken; })) {
          --waking_;
          continue;
        }
        idle_.erase(std::find(idle_.begin(), idle_.end(), self));
        // Retires unless a queued fiber has no woken worker on its way to it.
        const bool covered = hold_ > 0 || queue_.size() <= waking_;
        if (covered && workers_ > min_) {
          --workers_;
          return;
        }
      }
      std::shared_ptr<FiberRec> rec = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      run(*rec);
      rec.reset();
      lk.lock();
    }
  }

  void run(FiberRec& rec) {
    tlsCurrentFiber = rec.id;
    if (!rec.stopRequested.load(std::memory_order_acquire)) rec.fn();
    tlsCurrentFiber = 0;
    finish(rec);
  }

  // Releases the function (and what it captured) before joiners are woken.
  void finish(FiberRec& rec) {
    rec.fn = nullptr;
    {
      std::lock_guard<std::mutex> lk(rec.mutex);
      rec.done = true;
    }
    rec.cond.notify_all();
    std::lock_guard<std::mutex> lk(liveMutex_);
    live_.erase(rec.id);
  }

  std::atomic<fiber_t> nextId_{1};

  std::mutex liveMutex_;
  std::unordered_map<fiber_t, std::shared_ptr<FiberRec>> live_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<FiberRec>> queue_;
  std::vector<std::shared_ptr<IdleWorker>> idle_;  // most recently idle last
  std::size_t waking_ = 0;                          // taken off idle_, not yet back in the loop
  int workers_ = 0;
  int min_ = 0;
  int hold_ = 0;
  bool inUse_ = false;  // a fiber was started
  std::chrono::milliseconds idleTimeout_{10000};
};

}  // namespace

int start(fiber_t* id, std::function<void()> fn, const Attr* /*attr*/) {
  if (!fn) {
    if (id != nullptr) *id = 0;
    return EINVAL;
  }
  return Pool::instance().start(id, std::move(fn));
}

int stop(fiber_t id) {
  auto rec = Pool::instance().find(id);
  if (!rec) return EINVAL;
  std::lock_guard<std::mutex> lk(rec->mutex);
  if (rec->done) return EINVAL;
  rec->stopRequested.store(true, std::memory_order_release);
  return 0;
}

int join(fiber_t id) {
  Pool& pool = Pool::instance();
  if (!pool.issued(id) || id == tlsCurrentFiber) return EINVAL;
  auto rec = pool.find(id);
  if (!rec) return 0;
  std::unique_lock<std::mutex> lk(rec->mutex);
  rec->cond.wait(lk, [&] { return rec->done; });
  return 0;
}

fiber_t self() { return tlsCurrentFiber; }

bool stopped(fiber_t id) {
  auto rec = Pool::instance().find(id);
  if (!rec) return true;
  std::lock_guard<std::mutex> lk(rec->mutex);
  return rec->done || rec->stopRequested.load(std::memory_order_acquire);
}

void setMinWorkers(int n) { Pool::instance().setMinWorkers(n); }
int minWorkers() { return Pool::instance().minWorkers(); }
void setIdleTimeout(std::chrono::milliseconds timeout) { Pool::instance().setIdleTimeout(timeout); }
std::chrono::milliseconds idleTimeout() { return Pool::instance().idleTimeout(); }
PoolStats poolStats() { return Pool::instance().stats(); }

namespace test_hooks {
void holdDispatch() { Pool::instance().hold(); }
void releaseDispatch() { Pool::instance().release(); }
}  // namespace test_hooks

// ---------------------------------------------------------------------------------------------

CountdownEvent::CountdownEvent(int initialCount) : count_(initialCount) {}

// Waiters are woken with the lock held: a waiter may destroy the event as soon as it returns.
void CountdownEvent::signal(int n) {
  std::lock_guard<std::mutex> lk(mutex_);
  count_ -= n;
  if (count_ <= 0) cond_.notify_all();
}

void CountdownEvent::addCount(int n) {
  std::lock_guard<std::mutex> lk(mutex_);
  count_ += n;
}

void CountdownEvent::reset(int count) {
  std::lock_guard<std::mutex> lk(mutex_);
  count_ = count;
  if (count_ <= 0) cond_.notify_all();
}

int CountdownEvent::wait() {
  std::unique_lock<std::mutex> lk(mutex_);
  cond_.wait(lk, [this] { return count_ <= 0; });
  return 0;
}

int CountdownEvent::timedWait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lk(mutex_);
  return cond_.wait_until(lk, deadline, [this] { return count_ <= 0; }) ? 0 : ETIMEDOUT;
}

int CountdownEvent::waitFor(std::chrono::milliseconds timeout) {
  return timedWait(std::chrono::steady_clock::now() + timeout);
}

}  // namespace qvrt::fiber

// Blocking first-in-first-out queue guarded by one mutex and one condition variable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <queue>
#include <utility>

template <typename T>
class QvcomSafeQueue {
 public:
  QvcomSafeQueue() = default;
  QvcomSafeQueue(const QvcomSafeQueue&) = delete;
  QvcomSafeQueue& operator=(const QvcomSafeQueue&) = delete;

  // Appends the item, also after shutdown, and wakes one waiter.
  void push(T item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push(std::move(item));
    }
    notEmpty_.notify_one();
  }

  // Appends the item and wakes one waiter unless the queue is shut down; false when shut down
  // (the item is left untouched then).
  bool pushIfOpen(T& item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shutdown_) {
        return false;
      }
      items_.push(std::move(item));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Takes the front item. An empty queue is waited on once: false when it is still empty after
  // that wait (shutdown, spurious wake-up, or another consumer took the item) or when it is
  // empty and already shut down. Callers retry as they see fit.
  bool waitPop(T& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (items_.empty()) {
      if (shutdown_) {
        return false;
      }
      notEmpty_.wait(lock);
    }
    if (items_.empty()) {
      return false;
    }
    out = std::move(items_.front());
    items_.pop();
    return true;
  }

  // Moves every queued item, in queue order, to the end of `out`; false (and `out` unchanged)
  // when the queue is empty.
  template <typename Vector>
  bool tryPopMore(Vector& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) {
      return false;
    }
    while (!items_.empty()) {
      out.push_back(std::move(items_.front()));
      items_.pop();
    }
    return true;
  }

  // Sets the shut-down flag and wakes every waiter.
  void shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
    notEmpty_.notify_all();
  }

  bool isShutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdown_;
  }

  uint32_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(items_.size());
  }

 private:
  std::queue<T, std::deque<T>> items_;
  bool shutdown_ = false;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
};

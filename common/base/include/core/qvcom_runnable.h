// Base class of the tasks run by the base library's thread pools.
#pragma once

#include <atomic>

class QvcomRunnable {
 public:
  QvcomRunnable() = default;
  QvcomRunnable(const QvcomRunnable& other) : aborted_(other.isAborted()) {}
  QvcomRunnable& operator=(const QvcomRunnable& other) {
    aborted_.store(other.isAborted(), std::memory_order_release);
    return *this;
  }
  virtual ~QvcomRunnable() = default;

  // The task body.
  virtual void doRun() = 0;

  // Runs the body unless the task was aborted.
  void run();

  // Marks the task aborted; a body already running is not interrupted.
  void abort();

  bool isAborted() const;

 private:
  std::atomic<bool> aborted_{false};
};

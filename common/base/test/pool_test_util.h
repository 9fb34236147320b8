// Small synchronisation helpers shared by the pool tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvcom_runnable.h"

namespace pooltest {

// Blocks tasks until the test opens it. Notifies under the lock, so the opener may destroy it
// as soon as every waiter has been seen to pass.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts arrivals; a task's arrival is the last thing it does with the counter.
class Counter {
 public:
  void arrive() {
    std::lock_guard<std::mutex> lock(mu_);
    ++n_;
    cv_.notify_all();
  }
  void waitFor(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return n_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

class FnTask : public QvcomRunnable {
 public:
  explicit FnTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void doRun() override { fn_(); }

 private:
  std::function<void()> fn_;
};

inline std::shared_ptr<QvcomRunnable> task(std::function<void()> fn) { return std::make_shared<FnTask>(std::move(fn)); }

inline std::shared_ptr<std::string> name(const char* n) { return std::make_shared<std::string>(n); }

}  // namespace pooltest

// A one-shot waiter: notify sets a flag and wakes one waiter; wait blocks until the flag is set
// and clears it, so a notify that came before the wait is not lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

template <typename T>
class QvcomSyncWaiter {
 public:
  void notify() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _flag = true;
    }
    _cond.notify_one();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    _cond.wait(lock, [this] { return _flag; });
    _flag = false;
  }

  // Waits up to `millis` for the flag and clears it either way; true when it gave up.
  bool wait_for_ms(int64_t millis) {
    std::unique_lock<std::mutex> lock(_mutex);
    const bool seen = _cond.wait_for(lock, std::chrono::milliseconds(millis), [this] { return _flag; });
    _flag = false;
    return !seen;
  }

  // Waits up to `seconds` for the flag and clears it either way; true when it gave up.
  bool wait_for(int64_t seconds) {
    std::unique_lock<std::mutex> lock(_mutex);
    const bool seen = _cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return _flag; });
    _flag = false;
    return !seen;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cond;
  bool _flag = false;
};

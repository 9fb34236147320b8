// Helpers shared by the call model tests.
#pragma once

#include <condition_variable>
#include <mutex>

namespace calltest {

// Lets a test hold a call at its start and release it later.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> lk(_m);
    _entered = true;
    _cv.notify_all();
    _cv.wait(lk, [&] { return _open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lk(_m);
    _cv.wait(lk, [&] { return _entered; });
  }
  void open() {
    std::lock_guard<std::mutex> lk(_m);
    _open = true;
    _cv.notify_all();
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  bool _entered = false;
  bool _open = false;
};

}  // namespace calltest

// A oneTBB task group whose hand-offs ThreadSanitizer can see.
//
// libtbb is built without ThreadSanitizer, so the synchronisation inside task_group::run and
// task_group::wait is invisible to it, and a task's first read of what the caller prepared (the
// task object included) is reported as a race. Under ThreadSanitizer this group adds the two
// edges: run() holds a lock while it hands the task over, which the task takes before it reads
// anything (a process-wide lock, since the task cannot read which group it belongs to first),
// and every task's end happens before wait() returns. Elsewhere it is a plain tbb::task_group.
#pragma once

#include <tbb/task_group.h>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <mutex>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace qvrt {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

#if defined(__SANITIZE_THREAD__)
  template <typename F>
  void run(F&& f) {
    std::lock_guard<std::mutex> handing(handoff());
    _group.run([this, f = std::forward<F>(f)] {
      { std::lock_guard<std::mutex> started(handoff()); }
      struct Finish {
        TaskGroup* group;
        ~Finish() { __tsan_release(&group->_finished); }
      } finish{this};
      f();
    });
  }

  tbb::task_group_status wait() {
    tbb::task_group_status status = _group.wait();
    __tsan_acquire(&_finished);
    return status;
  }
#else
  template <typename F>
  void run(F&& f) {
    _group.run(std::forward<F>(f));
  }

  tbb::task_group_status wait() { return _group.wait(); }
#endif

 private:
#if defined(__SANITIZE_THREAD__)
  static std::mutex& handoff() {
    static std::mutex lock;
    return lock;
  }
#endif

  tbb::task_group _group;
#if defined(__SANITIZE_THREAD__)
  char _finished = 0;
#endif
};

}  // namespace qvrt

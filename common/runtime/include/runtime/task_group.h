// A oneTBB task group whose hand-offs ThreadSanitizer can see.
//
// libtbb is built without ThreadSanitizer, so the synchronisation inside task_group::run and
// task_group::wait is invisible to it, and a task's first read of what the caller prepared is
// reported as a race. This group adds the two edges explicitly: what the caller wrote before
// run() happens before the task, and what a task wrote happens before wait() returns. Elsewhere
// it is a plain tbb::task_group.
#pragma once

#include <tbb/task_group.h>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace qvrt {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  template <typename F>
  void run(F&& f) {
    release(&_started);
    _group.run([this, f = std::forward<F>(f)] {
      acquire(&_started);
      struct Finish {
        TaskGroup* group;
        ~Finish() { release(&group->_finished); }
      } finish{this};
      f();
    });
  }

  tbb::task_group_status wait() {
    tbb::task_group_status status = _group.wait();
    acquire(&_finished);
    return status;
  }

 private:
  static void acquire([[maybe_unused]] void* addr) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(addr);
#endif
  }
  static void release([[maybe_unused]] void* addr) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(addr);
#endif
  }

  tbb::task_group _group;
  char _started = 0;
  char _finished = 0;
};

}  // namespace qvrt

// A oneTBB task group whose hand-offs ThreadSanitizer can see.
//
// libtbb is built without ThreadSanitizer, so the synchronisation inside task_group::run and
// task_group::wait is invisible to it, and a task's first read of what the caller prepared (the
// task object included) is reported as a race. Under ThreadSanitizer this group adds the
// edges: run() holds a lock while it hands the task over, which the task takes before it reads
// anything (a process-wide lock, since the task cannot read which group it belongs to first),
// and every task's end, what it held released, happens before wait() returns; and as libtbb hands
// the memory of an ended task to the next task it allocates, on any thread, the task's last use
// of that memory happens before the next task's set-up in it. Elsewhere it is a plain
// tbb::task_group.
#pragma once

#include <tbb/task_group.h>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <mutex>
#include <type_traits>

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
    _group.run(Handed<std::decay_t<F>>{{}, {this}, std::forward<F>(f)});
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

  // Made first and gone last of what a task's memory holds (oneTBB's own fields of it are read
  // before the task ends and written by libtbb, or before the next task's callable is made).
  struct ReuseEdge {
    static char& tag() {
      static char reused = 0;
      return reused;
    }
    ReuseEdge() { __tsan_acquire(&tag()); }
    ReuseEdge(const ReuseEdge&) : ReuseEdge() {}
    ReuseEdge& operator=(const ReuseEdge&) = default;
    ~ReuseEdge() { __tsan_release(&tag()); }
  };
  struct Finish {
    TaskGroup* group;
    ~Finish() { __tsan_release(&group->_finished); }
  };
  // The callable a task runs; members go in reverse order: the user's callable, then the end of
  // the task, then its memory's release.
  template <typename F>
  struct Handed {
    ReuseEdge edge;
    Finish finish;
    F f;
    void operator()() const {
      { std::lock_guard<std::mutex> started(handoff()); }
      f();
    }
  };
#endif

  tbb::task_group _group;
#if defined(__SANITIZE_THREAD__)
  char _finished = 0;
#endif
};

}  // namespace qvrt

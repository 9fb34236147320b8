// Running the tasks of directory operations in a oneTBB task group.
//
// The scheduler hands a task's captured state to the worker that runs it, but inside a library
// that ThreadSanitizer does not instrument, so it would report every hand-over as a race. Under
// ThreadSanitizer the hand-over also goes through a lock it sees; other builds run the task as is.
#pragma once

#include <tbb/task_group.h>

#include <mutex>
#include <utility>

namespace qvdc_task {

#if defined(__SANITIZE_THREAD__)
inline std::mutex& handoffLock() {
  static std::mutex lock;
  return lock;
}

template <typename F>
void run(tbb::task_group& group, F fn) {
  std::lock_guard<std::mutex> handing(handoffLock());
  group.run([fn = std::move(fn)] {
    { std::lock_guard<std::mutex> started(handoffLock()); }
    fn();
  });
}
#else
template <typename F>
void run(tbb::task_group& group, F fn) {
  group.run(std::move(fn));
}
#endif

}  // namespace qvdc_task

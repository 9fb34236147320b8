// Admission of transfers written as coroutines. The controller schedules nothing itself: it
// decides whether and when a task may start and counts the started ones until they finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/coro/lazy.h"

class QvcomCoroutineController : public std::enable_shared_from_this<QvcomCoroutineController> {
 public:
  // One per file being written, shared by the file's writer and every unfinished upload of it.
  class FileLevelController {
   public:
    FileLevelController() = default;
    FileLevelController(const FileLevelController&) = delete;
    FileLevelController& operator=(const FileLevelController&) = delete;

    // Uploads of this file started and not yet finished.
    int32_t inFlight() const { return inFlight_.load(); }

   private:
    friend class QvcomCoroutineController;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::atomic<int32_t> inFlight_{0};
  };

  QvcomCoroutineController() = default;
  QvcomCoroutineController(const QvcomCoroutineController&) = delete;
  QvcomCoroutineController& operator=(const QvcomCoroutineController&) = delete;

  void init(int64_t limit);

  // Tasks started through this controller and not yet finished.
  int64_t count() const;
  int64_t limit() const;

  // Starts `task` unless more than limit + 10 tasks are pending; false when it was skipped (the
  // task is then left with the caller). `holder` is kept alive until the task has finished.
  bool download(qvrt::coro::Lazy<void>&& task, std::shared_ptr<void> holder);

  // Starts `task`. When the limit is reached and uploads of `file` are in flight, first blocks
  // the calling thread until one of them finishes (or the pending count falls below the limit).
  // `holder` and `file` are kept alive until the task has finished. A null `file` never waits.
  void upload(qvrt::coro::Lazy<void>&& task, std::shared_ptr<void> holder,
              std::shared_ptr<FileLevelController> file);

 private:
  std::shared_ptr<QvcomCoroutineController> self();

  std::atomic<int64_t> pending_{0};
  std::atomic<int64_t> limit_{1000};
};

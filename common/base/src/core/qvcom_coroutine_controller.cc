#include "core/qvcom_coroutine_controller.h"

#include <utility>

#include "core/vev2_glog.h"

using qvrt::coro::Lazy;
using qvrt::coro::Try;

void QvcomCoroutineController::init(int64_t limit) { limit_.store(limit); }

int64_t QvcomCoroutineController::count() const { return pending_.load(); }

int64_t QvcomCoroutineController::limit() const { return limit_.load(); }

std::shared_ptr<QvcomCoroutineController> QvcomCoroutineController::self() {
  // Null for a controller not owned by a shared pointer; its owner then keeps it alive.
  return weak_from_this().lock();
}

bool QvcomCoroutineController::download(Lazy<void>&& task, std::shared_ptr<void> holder) {
  if (!task.valid()) {
    return false;
  }
  const int64_t pending = pending_.load();
  const int64_t limit = limit_.load();
  if (pending > limit + 10) {
    VLOG(99) << "Too many pending download tasks: " << pending << ". "
             << "Limitation is: " << limit << ", skip async download task.";
    return false;
  }
  pending_.fetch_add(1);
  // The outcome is not looked at: the task reports its own status, and a task that ends with an
  // exception is counted down like any other.
  std::move(task).start([this, keep = self(), holder = std::move(holder)](Try<void>&&) mutable {
    pending_.fetch_sub(1);
  });
  return true;
}

void QvcomCoroutineController::upload(Lazy<void>&& task, std::shared_ptr<void> holder,
                                      std::shared_ptr<FileLevelController> file) {
  if (!task.valid()) {
    return;
  }
  if (!file) {
    // No file to wait on: counted like any upload, but never held back.
    file = std::make_shared<FileLevelController>();
  }
  {
    std::unique_lock<std::mutex> lock(file->mutex_);
    const int64_t pending = pending_.load();
    const int64_t limit = limit_.load();
    if (pending >= limit) {
      VLOG(99) << "Too many pending upload tasks: " << pending << ". "
               << "Limitation is: " << limit
               << ", wait for another async upload task of same file finished.";
      file->cond_.wait(lock, [&] { return file->inFlight_.load() <= 0 || pending_.load() < limit_.load(); });
    }
    pending_.fetch_add(1);
    file->inFlight_.fetch_add(1);
  }
  std::move(task).start([this, keep = self(), holder = std::move(holder), file](Try<void>&&) mutable {
    {
      std::lock_guard<std::mutex> lock(file->mutex_);
      pending_.fetch_sub(1);
      file->inFlight_.fetch_sub(1);
    }
    file->cond_.notify_one();
  });
}

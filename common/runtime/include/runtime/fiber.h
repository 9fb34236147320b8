// Light tasks ("fibers"), count-down events and single-consumer execution queues.
//
// A fiber is a function run on an elastic pool of OS threads: an idle worker is reused, a new
// worker is spawned when none is idle, and idle workers above the configured minimum retire after
// a while. Fibers may therefore block (on I/O, on events, on each other) without starving the
// pool. Error results are errno numbers (0 = success).
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace qvrt::fiber {

// ---------------------------------------------------------------------------------------------
// Fibers

// Fiber id; 0 never names a fiber.
using fiber_t = std::uint64_t;

// A mutex that fibers may hold across blocking calls (fibers run on OS threads).
using Mutex = std::mutex;

// Start attributes. Every caller uses the defaults; present so call sites can pass "none".
struct Attr {};

// Starts `fn` on the pool and writes the new fiber's id to `*id` (when `id` is not null).
// Returns 0, EINVAL for an empty function, or EAGAIN when no worker could be provided (then the
// function is not run and `*id` is set to 0).
int start(fiber_t* id, std::function<void()> fn, const Attr* attr = nullptr);

// Marks the fiber stopped. A fiber stopped before it began never runs its function (the function
// object is destroyed unrun); a running fiber goes on to its end and can test `stopped(self())`.
// Returns 0, or EINVAL when `id` names no live fiber (never issued, or already ended).
int stop(fiber_t id);

// Waits until the fiber has ended. Returns 0 (also when it had already ended), or EINVAL for an
// id that was never issued or for a fiber joining itself.
int join(fiber_t id);

// Id of the calling fiber; 0 when the caller is not a fiber.
fiber_t self();

// True when the fiber was marked stopped, or is not a live fiber (unknown or ended).
bool stopped(fiber_t id);

// Pool sizing. `setMinWorkers` keeps at least `n` workers alive (idle ones included) and starts
// the missing ones at once, or with the first fiber when none was started yet. Workers above the
// minimum retire after `idleTimeout` without work.
void setMinWorkers(int n);
int minWorkers();
void setIdleTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds idleTimeout();

struct PoolStats {
  int workers = 0;          // live worker threads
  int idle = 0;             // of which waiting for work
  std::size_t queued = 0;   // fibers started but not yet picked by a worker
};
PoolStats poolStats();

// ---------------------------------------------------------------------------------------------
// CountdownEvent: waiters are released once the count has reached 0 or below. Signalling more
// often than the count is harmless.

class CountdownEvent {
 public:
  explicit CountdownEvent(int initialCount = 1);
  CountdownEvent(const CountdownEvent&) = delete;
  CountdownEvent& operator=(const CountdownEvent&) = delete;

  // Decreases the count by `n`; releases every waiter when it reaches 0.
  void signal(int n = 1);
  // Increases the count by `n`.
  void addCount(int n = 1);
  // Sets the count to `count`.
  void reset(int count = 1);

  // Blocks until the count has reached 0. Returns 0.
  int wait();
  // Blocks until the count has reached 0 or the deadline passed. Returns 0 or ETIMEDOUT.
  int timedWait(std::chrono::steady_clock::time_point deadline);
  // timedWait(now + timeout).
  int waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int count_;
};

// ---------------------------------------------------------------------------------------------
// Execution queues: a FIFO of tasks of type T consumed by one consumer function at a time. The
// consumer runs on a fiber, is called with an iterator over a batch of pending tasks, and is
// called once more, with an empty iterator whose isQueueStopped() is true, after the queue was
// stopped and every task has been consumed.

template <typename T>
struct ExecutionQueueId {
  std::uint64_t value = 0;
};

// Names one submitted task; empty until a submission fills it.
struct TaskHandle {
  std::uint64_t queue = 0;
  std::uint64_t task = 0;
  bool empty() const { return task == 0; }
};

namespace detail {

struct TaskNodeBase {
  std::uint64_t seq = 0;
  virtual ~TaskNodeBase() = default;
};

template <typename T>
struct TaskNode final : TaskNodeBase {
  explicit TaskNode(T&& v) : value(std::move(v)) {}
  T value;
};

class QueueCore;

// Walks the pending tasks of one consumer call, taking each from the queue as it is reached.
class BatchCursor {
 public:
  BatchCursor(QueueCore* core, bool stoppedCall);
  ~BatchCursor();
  BatchCursor(const BatchCursor&) = delete;
  BatchCursor& operator=(const BatchCursor&) = delete;

  TaskNodeBase* current() const { return current_.get(); }
  void advance();
  bool queueStopped() const { return stoppedCall_; }
  // Marks the current task as run and leaves the cursor empty.
  void finish();

 private:
  friend class QueueCore;
  QueueCore* core_;
  bool stoppedCall_;
  std::unique_ptr<TaskNodeBase> current_;
};

class QueueCore : public std::enable_shared_from_this<QueueCore> {
 public:
  QueueCore(const std::type_info& type, void* meta);
  virtual ~QueueCore();
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;

  std::uint64_t id() const { return id_; }
  void* meta() const { return meta_; }
  const std::type_info& type() const { return *type_; }

  int submit(std::unique_ptr<TaskNodeBase> node, TaskHandle* handle);
  int stop();
  int join();
  int cancel(std::uint64_t seq);

 protected:
  // Calls the consumer function once with an iterator over `cursor`.
  virtual void consume(BatchCursor& cursor) = 0;

 private:
  friend class BatchCursor;
  friend int registerQueue(const std::shared_ptr<QueueCore>& core);
  struct State;

  std::unique_ptr<TaskNodeBase> takeNext(std::uint64_t finishedSeq);
  void drain();
  int scheduleConsumerLocked(std::unique_lock<std::mutex>& lock);

  const std::type_info* type_;
  void* meta_;
  std::uint64_t id_ = 0;
  std::unique_ptr<State> state_;
};

// Registers a new queue and assigns its id. Returns 0.
int registerQueue(const std::shared_ptr<QueueCore>& core);
// The live queue of that id and element type, or null.
std::shared_ptr<QueueCore> findQueue(std::uint64_t id, const std::type_info& type);
// True when `id` was handed out by executionQueueStart (the queue may have ended since).
bool queueIdIssued(std::uint64_t id);

}  // namespace detail

template <typename T>
class TaskIterator {
 public:
  explicit TaskIterator(detail::BatchCursor& cursor) : cursor_(cursor) {}
  TaskIterator(const TaskIterator&) = delete;
  TaskIterator& operator=(const TaskIterator&) = delete;

  explicit operator bool() const { return cursor_.current() != nullptr; }
  T& operator*() const { return static_cast<detail::TaskNode<T>*>(cursor_.current())->value; }
  T* operator->() const { return &**this; }
  TaskIterator& operator++() {
    cursor_.advance();
    return *this;
  }
  // True only in the final call after the queue was stopped and drained; the iterator is empty.
  bool isQueueStopped() const { return cursor_.queueStopped(); }

 private:
  detail::BatchCursor& cursor_;
};

template <typename T>
using QueueConsumer = std::function<int(void* meta, TaskIterator<T>& iter)>;

template <typename T>
class ExecutionQueue final : public detail::QueueCore {
 public:
  ExecutionQueue(QueueConsumer<T> consumer, void* meta)
      : QueueCore(typeid(T), meta), consumer_(std::move(consumer)) {}

 protected:
  void consume(detail::BatchCursor& cursor) override {
    TaskIterator<T> it(cursor);
    consumer_(meta(), it);
  }

 private:
  QueueConsumer<T> consumer_;
};

// Starts a queue with `consumer` and an opaque `meta` pointer handed to every consumer call.
// Returns 0 and writes the id, or EINVAL for a null id or an empty consumer.
template <typename T>
int executionQueueStart(ExecutionQueueId<T>* id, QueueConsumer<T> consumer, void* meta = nullptr) {
  if (id == nullptr || !consumer) return EINVAL;
  auto q = std::make_shared<ExecutionQueue<T>>(std::move(consumer), meta);
  const int rc = detail::registerQueue(q);
  id->value = rc == 0 ? q->id() : 0;
  return rc;
}

// Appends `task`. Returns 0 and fills `*handle`, or EINVAL when the queue is unknown, has been
// stopped or has ended (the task is then dropped unrun and `*handle` left empty).
template <typename T>
int executionQueueExecute(ExecutionQueueId<T> id, T task, TaskHandle* handle = nullptr) {
  if (handle != nullptr) *handle = TaskHandle{};
  auto q = detail::findQueue(id.value, typeid(T));
  if (!q) return EINVAL;
  return q->submit(std::make_unique<detail::TaskNode<T>>(std::move(task)), handle);
}

// Refuses further tasks; the tasks already queued still run, then the final stopped call.
// Returns 0 (also when already stopped), or EINVAL when the queue is unknown or has ended.
template <typename T>
int executionQueueStop(ExecutionQueueId<T> id) {
  auto q = detail::findQueue(id.value, typeid(T));
  return q ? q->stop() : EINVAL;
}

// Waits until the queue was stopped and its consumer has finished every task and the final
// call. Returns 0 (also for a queue that has already ended), or EINVAL for an unknown id or
// when called from the queue's own consumer.
template <typename T>
int executionQueueJoin(ExecutionQueueId<T> id) {
  auto q = detail::findQueue(id.value, typeid(T));
  if (!q) return detail::queueIdIssued(id.value) ? 0 : EINVAL;
  return q->join();
}

// Cancels a submitted task: 0 when it had not started (it will never run), 1 when it is
// running, -1 when it has run, was already cancelled, or the handle names no queued task.
int executionQueueCancel(const TaskHandle& handle);

}  // namespace qvrt::fiber

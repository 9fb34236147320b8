// Asynchronous logging: a lock-free queue that never blocks producers, a worker pool that drains
// it into the loggers' sinks, and a spdlog logger that posts its records to that pool.
#pragma once

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/logger.h>

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvcom {
namespace log {

enum class async_overflow_policy {
  block,           // never waits: drops new messages with hysteresis once the queue is full
  overrun_oldest,  // never waits: drops new messages above capacity, no hysteresis
};

// Multi-producer queue over moodycamel's lock-free queue. Each thread enqueues through its own
// implicit producer, so the messages of one thread are dequeued in the order they were made.
// The size counter is approximate: it is reset to 0 whenever the consumer finds the queue empty.
template <typename T>
class mpmc_blocking_queue {
 public:
  static constexpr uint64_t kDefaultCapacity = 10000000;
  static constexpr uint64_t kDefaultResumeMark = 7000000;

  // prealloc: slots allocated in advance (does not limit the queue; only capacity does).
  explicit mpmc_blocking_queue(size_t prealloc, uint64_t capacity = kDefaultCapacity,
                               uint64_t resume_mark = kDefaultResumeMark)
      : capacity_(capacity), resume_mark_(resume_mark), q_(prealloc) {}

  // Block policy: once capacity is met, every new message is dropped until fewer than the
  // resume mark wait. Returns whether the message was taken.
  bool enqueue(T&& item) {
    if (full_.load(std::memory_order_relaxed)) {
      if (size() >= resume_mark_) return false;
      full_.store(false, std::memory_order_relaxed);
    }
    if (size() < capacity_) {
      push(std::move(item));
      return true;
    }
    full_.store(true, std::memory_order_relaxed);
    return false;
  }

  // Overrun-oldest policy: accepted while at most capacity wait; no waiting message is removed.
  bool enqueue_nowait(T&& item) {
    if (size() <= capacity_) {
      push(std::move(item));
      return true;
    }
    return false;
  }

  // Control messages that must never be dropped.
  void enqueue_force(T&& item) { push(std::move(item)); }

  // Moves up to max messages into out (appending). The timeout is not used.
  bool bulk_dequeue_for(std::vector<T>& out, size_t max, std::chrono::milliseconds) {
    size_t n = try_bulk_dequeue(out, max);
    if (n > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }

  // Moves one message. The timeout is not used.
  bool dequeue_for(T& out, std::chrono::milliseconds) {
    if (q_.try_dequeue(out)) {
      size_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
    size_.store(0, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }

  // Non-sleeping bulk take; resets the counter when nothing was found. Returns the count taken.
  // Appends only what it takes: sizing out up front would construct and destroy max messages
  // on every poll.
  size_t try_bulk_dequeue(std::vector<T>& out, size_t max) {
    size_t n = q_.try_dequeue_bulk(std::back_inserter(out), max);
    if (n > 0) {
      size_.fetch_sub(static_cast<int64_t>(n), std::memory_order_relaxed);
    } else {
      size_.store(0, std::memory_order_relaxed);
    }
    return n;
  }

  uint64_t qsize() const { return size(); }
  size_t overrun_counter() const { return 0; }
  void optimize_queue() {}
  bool is_full() const { return full_.load(std::memory_order_relaxed); }

 private:
  uint64_t size() const {
    int64_t v = size_.load(std::memory_order_relaxed);
    return v > 0 ? static_cast<uint64_t>(v) : 0;
  }
  void push(T&& item) {
    // Counted even when the queue cannot allocate room for this thread (the message is lost).
    size_.fetch_add(1, std::memory_order_relaxed);
    (void)q_.enqueue(std::move(item));
  }

  const uint64_t capacity_;
  const uint64_t resume_mark_;
  std::atomic<bool> full_{false};
  moodycamel::ConcurrentQueue<T> q_;
  // Signed so that the drift between a producer's count and the consumer's reset cannot wrap.
  std::atomic<int64_t> size_{0};
};

class async_logger;

enum class async_msg_type { log, flush, terminate };

// One queued message: a copy of the record and the logger it belongs to.
struct async_msg : spdlog::details::log_msg_buffer {
  async_msg_type msg_type{async_msg_type::log};
  std::shared_ptr<async_logger> worker_ptr;

  async_msg() = default;
  ~async_msg() = default;
  async_msg(const async_msg&) = delete;
  async_msg& operator=(const async_msg&) = delete;
  async_msg(async_msg&& other) noexcept
      : log_msg_buffer(std::move(other)), msg_type(other.msg_type), worker_ptr(std::move(other.worker_ptr)) {}
  async_msg& operator=(async_msg&& other) noexcept {
    *static_cast<log_msg_buffer*>(this) = std::move(other);
    msg_type = other.msg_type;
    worker_ptr = std::move(other.worker_ptr);
    return *this;
  }
  async_msg(std::shared_ptr<async_logger>&& worker, async_msg_type type, const spdlog::details::log_msg& m)
      : log_msg_buffer(m), msg_type(type), worker_ptr(std::move(worker)) {}
  async_msg(std::shared_ptr<async_logger>&& worker, async_msg_type type)
      : msg_type(type), worker_ptr(std::move(worker)) {}
  explicit async_msg(async_msg_type type) : msg_type(type) {}
};

// Worker pool of the asynchronous loggers.
class thread_pool {
 public:
  static constexpr size_t kBatchSize = 8000;
  static constexpr std::chrono::seconds kDrainLimit{2};

  // Throws spdlog::spdlog_ex unless 1 <= threads_n <= 1000.
  thread_pool(size_t q_prealloc, size_t threads_n, std::function<void()> on_thread_start = [] {},
              uint64_t capacity = mpmc_blocking_queue<async_msg>::kDefaultCapacity,
              uint64_t resume_mark = mpmc_blocking_queue<async_msg>::kDefaultResumeMark);
  // Posts one terminate message per worker and joins the workers.
  ~thread_pool();
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  void post_log(std::shared_ptr<async_logger>&& worker, const spdlog::details::log_msg& msg,
                async_overflow_policy policy);
  void post_flush(std::shared_ptr<async_logger>&& worker, async_overflow_policy policy);

  size_t overrun_counter() const { return 0; }
  size_t queue_size() const { return static_cast<size_t>(q_.qsize()); }
  void optimize_queue() {}

  // Flushes the logger's records, stops and joins every worker.
  void flushLogAndTerminateTp(const std::shared_ptr<async_logger>& logger);
  // Detaches every joinable worker.
  void detach();

  // False in a child forked after the pool was created.
  bool owned_by_this_process() const;

  // True on a thread that is a worker of some pool.
  static bool isWorkerThread();

 private:
  void worker_loop_(size_t index, const std::function<void()>& on_start);
  bool process_next_batch_(std::vector<async_msg>& batch);
  void drain_on_terminate_(std::vector<async_msg>& batch, size_t from);
  void terminate_and_join_();

  // Workers exist only in the process that created them; a forked child must not wait for them.
  bool in_owner_process_() const;
  void abandon_workers_();

  mpmc_blocking_queue<async_msg> q_;
  std::vector<std::thread> threads_;
  std::vector<std::vector<async_msg>> batches_;  // one per worker
  std::mutex join_mtx_;
  // Set by the worker that takes a terminate message: every worker ends once it sees it, since
  // one worker's batch may hold the terminate messages meant for the others.
  std::atomic<bool> terminating_{false};
  int owner_pid_;
};

// A spdlog logger whose records are written by a pool worker.
class async_logger final : public std::enable_shared_from_this<async_logger>, public spdlog::logger {
  friend class thread_pool;

 public:
  async_logger(std::string name, spdlog::sinks_init_list sinks, std::weak_ptr<thread_pool> tp,
               async_overflow_policy policy = async_overflow_policy::block);
  async_logger(std::string name, spdlog::sink_ptr sink, std::weak_ptr<thread_pool> tp,
               async_overflow_policy policy = async_overflow_policy::block);

  std::shared_ptr<spdlog::logger> clone(std::string new_name) override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;
  void backend_sink_it_(const spdlog::details::log_msg& msg);
  void backend_flush_();

 private:
  std::weak_ptr<thread_pool> thread_pool_;
  async_overflow_policy overflow_policy_;
};

// The process's current pool (the one new asynchronous loggers use), guarded by pool_mutex().
std::recursive_mutex& pool_mutex();
std::shared_ptr<thread_pool> current_pool();
// Replaces the current pool; the previous one is released (and joined when that was the last hold).
void set_current_pool(std::shared_ptr<thread_pool> pool);

}  // namespace log
}  // namespace qvcom

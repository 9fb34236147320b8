#include "core/qvcom_async_log.h"

#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

#include <cstdlib>
#include <unistd.h>
#include <unordered_map>

#include "core/vev2_glog.h"

namespace qvcom {
namespace log {

namespace {
thread_local bool tlsIsWorker = false;
}  // namespace

thread_pool::thread_pool(size_t q_prealloc, size_t threads_n, std::function<void()> on_thread_start,
                         uint64_t capacity, uint64_t resume_mark)
    : q_(q_prealloc, capacity, resume_mark), owner_pid_(::getpid()) {
  if (threads_n == 0 || threads_n > 1000) {
    throw spdlog::spdlog_ex("spdlog::thread_pool(): invalid threads_n param (valid range is 1-1000)");
  }
  batches_.resize(threads_n);
  for (auto& b : batches_) b.reserve(kBatchSize);
  threads_.reserve(threads_n);
  for (size_t i = 0; i < threads_n; ++i) {
    threads_.emplace_back([this, i, on_thread_start] { worker_loop_(i, on_thread_start); });
  }
}

thread_pool::~thread_pool() {
  try {
    terminate_and_join_();
  } catch (...) {
  }
}

bool thread_pool::in_owner_process_() const { return ::getpid() == owner_pid_; }

bool thread_pool::owned_by_this_process() const { return in_owner_process_(); }

void thread_pool::abandon_workers_() {
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();
  }
}

void thread_pool::terminate_and_join_() {
  std::lock_guard<std::mutex> lk(join_mtx_);
  if (!in_owner_process_()) return abandon_workers_();
  bool any = false;
  for (auto& t : threads_) any = any || t.joinable();
  if (!any) return;
  for (size_t i = 0; i < threads_.size(); ++i) q_.enqueue_force(async_msg(async_msg_type::terminate));
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  std::vector<async_msg> batch;
  drain_on_terminate_(batch, 0);
}

void thread_pool::post_log(std::shared_ptr<async_logger>&& worker, const spdlog::details::log_msg& msg,
                           async_overflow_policy policy) {
  async_msg m(std::move(worker), async_msg_type::log, msg);
  if (policy == async_overflow_policy::block) {
    q_.enqueue(std::move(m));
  } else {
    q_.enqueue_nowait(std::move(m));
  }
}

void thread_pool::post_flush(std::shared_ptr<async_logger>&& worker, async_overflow_policy policy) {
  async_msg m(std::move(worker), async_msg_type::flush);
  if (policy == async_overflow_policy::block) {
    q_.enqueue(std::move(m));
  } else {
    q_.enqueue_nowait(std::move(m));
  }
}

void thread_pool::flushLogAndTerminateTp(const std::shared_ptr<async_logger>& logger) {
  std::lock_guard<std::mutex> lk(join_mtx_);
  if (!in_owner_process_()) return abandon_workers_();
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (logger) q_.enqueue_force(async_msg(std::shared_ptr<async_logger>(logger), async_msg_type::flush));
    q_.enqueue_force(async_msg(async_msg_type::terminate));
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // With every worker gone this thread is the only consumer: what is still queued (a worker's
  // drain can stop early while another consumer holds part of the queue) is written here.
  std::vector<async_msg> batch;
  drain_on_terminate_(batch, 0);
}

void thread_pool::detach() {
  std::lock_guard<std::mutex> lk(join_mtx_);
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();
  }
}

bool thread_pool::isWorkerThread() { return tlsIsWorker; }

void thread_pool::worker_loop_(size_t index, const std::function<void()>& on_start) {
  tlsIsWorker = true;
  if (on_start) on_start();
  std::vector<async_msg>& batch = batches_[index];
  while (process_next_batch_(batch)) {
  }
  batch.clear();
}

bool thread_pool::process_next_batch_(std::vector<async_msg>& batch) {
  batch.clear();
  if (terminating_.load(std::memory_order_acquire)) {
    drain_on_terminate_(batch, 0);
    return false;
  }
  if (q_.try_bulk_dequeue(batch, kBatchSize) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    async_msg& m = batch[i];
    switch (m.msg_type) {
      case async_msg_type::log:
        if (m.worker_ptr) m.worker_ptr->backend_sink_it_(m);
        break;
      case async_msg_type::flush:
        if (m.worker_ptr) m.worker_ptr->backend_flush_();
        break;
      case async_msg_type::terminate:
        terminating_.store(true, std::memory_order_release);
        drain_on_terminate_(batch, i + 1);
        return false;
    }
  }
  batch.clear();
  return true;
}

// On stop, the records already waiting (other threads' records taken after the terminate message
// included) are written and flushed rather than lost. The queue's size counter is approximate, so
// the drain runs until the queue is found empty, bounded in time so that producers that keep
// logging cannot hold the worker.
void thread_pool::drain_on_terminate_(std::vector<async_msg>& batch, size_t from) {
  std::unordered_map<async_logger*, std::shared_ptr<async_logger>> touched;
  auto handle = [&touched](async_msg& m) {
    if (!m.worker_ptr) return;
    if (m.msg_type == async_msg_type::log) {
      m.worker_ptr->backend_sink_it_(m);
      touched.emplace(m.worker_ptr.get(), m.worker_ptr);
    } else if (m.msg_type == async_msg_type::flush) {
      m.worker_ptr->backend_flush_();
    }
  };
  for (size_t i = from; i < batch.size(); ++i) handle(batch[i]);
  batch.clear();
  const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    size_t n = q_.try_bulk_dequeue(batch, kBatchSize);
    if (n == 0) break;
    for (auto& m : batch) handle(m);
    batch.clear();
  }
  for (auto& kv : touched) kv.second->backend_flush_();
}

async_logger::async_logger(std::string name, spdlog::sinks_init_list sinks, std::weak_ptr<thread_pool> tp,
                           async_overflow_policy policy)
    : spdlog::logger(std::move(name), sinks), thread_pool_(std::move(tp)), overflow_policy_(policy) {}

async_logger::async_logger(std::string name, spdlog::sink_ptr sink, std::weak_ptr<thread_pool> tp,
                           async_overflow_policy policy)
    : spdlog::logger(std::move(name), {std::move(sink)}), thread_pool_(std::move(tp)), overflow_policy_(policy) {}

std::shared_ptr<spdlog::logger> async_logger::clone(std::string new_name) {
  auto cloned = std::make_shared<async_logger>(*this);
  cloned->name_ = std::move(new_name);
  return cloned;
}

// A record whose pool is gone is dropped: logging never fails the caller.
void async_logger::sink_it_(const spdlog::details::log_msg& msg) {
  if (auto pool = thread_pool_.lock()) pool->post_log(shared_from_this(), msg, overflow_policy_);
}

void async_logger::flush_() {
  if (auto pool = thread_pool_.lock()) pool->post_flush(shared_from_this(), overflow_policy_);
}

void async_logger::backend_sink_it_(const spdlog::details::log_msg& msg) {
  for (auto& sink : sinks_) {
    if (sink->should_log(msg.level)) {
      try {
        sink->log(msg);
      } catch (...) {
      }
    }
  }
  if (should_flush_(msg)) backend_flush_();
}

void async_logger::backend_flush_() {
  for (auto& sink : sinks_) {
    try {
      sink->flush();
    } catch (...) {
    }
  }
}

namespace {

struct PoolHolder {
  std::recursive_mutex mtx;
  std::shared_ptr<thread_pool> pool;
};

// Never destroyed: usable while the process runs its exit handlers.
PoolHolder& poolHolder() {
  static PoolHolder* holder = new PoolHolder();
  return *holder;
}

// At exit the registry is shut down: records are dropped from then on, and the pool is released,
// which writes what waits and joins its workers before the rest of the process is torn down.
void shutdownPoolAtExit() {
  Vev2GlogLogMessage::setRegistryShutdown(true);
  std::shared_ptr<thread_pool> pool;
  {
    std::lock_guard<std::recursive_mutex> lk(poolHolder().mtx);
    (void)current_pool();
    pool.swap(poolHolder().pool);
  }
  pool.reset();
}

}  // namespace

std::recursive_mutex& pool_mutex() { return poolHolder().mtx; }

// A pool inherited through fork() has no workers here: it is forgotten (never destroyed, since
// destroying it would wait for threads this process does not have).
std::shared_ptr<thread_pool> current_pool() {
  std::lock_guard<std::recursive_mutex> lk(poolHolder().mtx);
  auto& pool = poolHolder().pool;
  if (pool && !pool->owned_by_this_process()) {
    static auto* abandoned = new std::vector<std::shared_ptr<thread_pool>>();
    abandoned->push_back(std::move(pool));
    pool.reset();
  }
  return pool;
}

void set_current_pool(std::shared_ptr<thread_pool> pool) {
  static std::once_flag exitHookOnce;
  std::call_once(exitHookOnce, [] { std::atexit(shutdownPoolAtExit); });
  std::shared_ptr<thread_pool> old;
  {
    std::lock_guard<std::recursive_mutex> lk(poolHolder().mtx);
    (void)current_pool();
    old.swap(poolHolder().pool);
    poolHolder().pool = std::move(pool);
  }
  old.reset();
}

}  // namespace log
}  // namespace qvcom

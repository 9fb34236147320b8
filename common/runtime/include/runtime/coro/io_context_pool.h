#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/coro/executor.h"

namespace boost::asio {
class io_context;
}

namespace qvrt::coro {

// One io_context served by one thread; jobs are posted to the context.
class IoExecutor final : public Executor {
 public:
  explicit IoExecutor(std::string name);
  ~IoExecutor() override;

  bool schedule(Func func) override;
  bool currentThreadInExecutor() const override;
  boost::asio::io_context& context() noexcept;
  // Whether the context's thread was started.
  bool running() const noexcept;

 private:
  friend class IoContextPool;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fixed set of io_contexts, one thread each, handed out round robin. A context's thread starts
// the first time the context is handed out, so a process that needs few pays for few.
class IoContextPool {
 public:
  // `size` contexts (0: one per hardware thread); no thread starts yet.
  explicit IoContextPool(std::size_t size = 0);
  ~IoContextPool();
  IoContextPool(const IoContextPool&) = delete;
  IoContextPool& operator=(const IoContextPool&) = delete;

  // Next executor / io_context in turn, its thread started if it was not yet.
  IoExecutor* getExecutor() noexcept;
  boost::asio::io_context& get() noexcept;
  // For light work such as timers: an executor whose thread runs already, so that no thread starts
  // for it; getExecutor() when none runs yet.
  IoExecutor* runningExecutor() noexcept;
  // The next executor in turn without starting its thread, for work that may never need it:
  // start(ex) before posting to it.
  IoExecutor* nextExecutor() noexcept;
  // Starts ex's thread unless it runs; false once the pool stopped or when no thread can be made.
  bool start(IoExecutor* ex) noexcept;

  // The executor whose thread is the calling thread, or null.
  IoExecutor* currentExecutor() const noexcept;

  std::size_t size() const noexcept { return executors_.size(); }

  // Stops every context and joins the threads; later jobs are refused. Idempotent; must not be
  // called from a pool thread.
  void stop();

 private:
  // Starts the thread of context i unless it runs already; false once stopped or when no thread
  // can be made.
  bool ensureThread(std::size_t i) noexcept;

  std::vector<std::unique_ptr<IoExecutor>> executors_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
  std::mutex stopMutex_;
  bool stopped_ = false;
  std::mutex startMutex_;  // guards thread starts and startsClosed_
  bool startsClosed_ = false;
};

// The process-wide pool, created by its first caller with `size` contexts (0: one per hardware
// thread); later callers get the same pool whatever size they ask for. Lives until exit.
IoContextPool& globalIoContextPool(std::size_t size = 0);

}  // namespace qvrt::coro

#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qvrt::coro {

// Where coroutines run. A task bound to an executor starts there and comes back to it after
// every suspension that another thread completes.
class Executor {
 public:
  using Func = std::function<void()>;

  explicit Executor(std::string name = {}) : name_(std::move(name)) {}
  virtual ~Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues `func` to run on one of the executor's threads. False when the executor refuses
  // (stopped); `func` is then dropped unrun.
  virtual bool schedule(Func func) = 0;

  // True when the calling thread is one of the executor's threads.
  virtual bool currentThreadInExecutor() const = 0;

  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

}  // namespace qvrt::coro

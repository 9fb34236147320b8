// A named, fixed set of worker threads consuming items of one unbounded queue: each item goes to
// the derived class's `process`. Producers `push`; `stop` shuts the queue and joins the workers.
// Items still queued when the pool stops are never processed; they are released with the pool.
// A derived pool's destructor must call `stop` first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_safe_queue.h"
#include "core/vev2_glog.h"

template <typename T>
class QvcomMcThreadPool {
 public:
  QvcomMcThreadPool(std::shared_ptr<std::string> name, int32_t threadCount)
      : _name(std::move(name)), _threadCount(threadCount) {}
  QvcomMcThreadPool(const QvcomMcThreadPool&) = delete;
  QvcomMcThreadPool& operator=(const QvcomMcThreadPool&) = delete;

  virtual void process(T item) = 0;
  virtual void push(T item) { _queue.push(std::move(item)); }

  void start() {
    for (int32_t i = 0; i < _threadCount; ++i) {
      _threads.push_back(std::make_shared<std::thread>(&QvcomMcThreadPool::loop, this));
    }
    _stopped = false;
  }

  // Items waiting (not those a worker has taken).
  int32_t size() { return static_cast<int32_t>(_queue.size()); }

  // Not from one of the pool's own workers. A second call does nothing.
  void stop() {
    if (_stopped) return;
    const std::string name = _name ? *_name : std::string();
    LOG(INFO) << "Begin >> Shutting down " << name << " queue";
    _queue.shutdown();
    LOG(INFO) << "E-n-d >> Shutting down " << name << " queue";
    LOG(INFO) << "Begin >> Waiting for " << name << " threads to finish";
    for (auto& t : _threads) {
      if (t->joinable()) t->join();
    }
    LOG(INFO) << "E-n-d >> Waiting for " << name << " threads to finish";
    _stopped = true;
  }

 protected:
  ~QvcomMcThreadPool() = default;

 private:
  // An item taken is processed; the shutdown is looked at after each pass, so a worker takes at
  // most one item after it.
  void loop() {
    while (true) {
      {
        T item{};
        if (_queue.waitPop(item)) process(std::move(item));
      }
      if (_queue.isShutdown()) return;
    }
  }

  std::shared_ptr<std::string> _name;
  QvcomSafeQueue<T> _queue;
  int32_t _threadCount;
  std::vector<std::shared_ptr<std::thread>> _threads;
  bool _stopped = true;
};

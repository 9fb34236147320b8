// The process's download thread pool made anew with one worker, held busy, and a given number of
// runnables queued behind it, for tests of what is refused when the queue is full; the pool and
// its settings are put back as they were at the end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_runnable.h"

namespace qvo::testing {

// A runnable that holds its pool worker until the gate opens.
class GateRunnable : public QvcomRunnable {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int running = 0;
  };
  explicit GateRunnable(std::shared_ptr<Gate> gate) : _gate(std::move(gate)) {}
  void doRun() override {
    std::unique_lock<std::mutex> lock(_gate->mutex);
    ++_gate->running;
    _gate->cond.notify_all();
    _gate->cond.wait(lock, [this] { return _gate->open; });
  }

 private:
  std::shared_ptr<Gate> _gate;
};

class HeldDownloadPool {
 public:
  explicit HeldDownloadPool(uint32_t queued) : _saved(QvcomResourceManager::Instance().getConf()) {
    auto& resources = QvcomResourceManager::Instance();
    QvcomResourceManagerConf conf = _saved;
    conf.downloadThreads = 1;
    resources.init(conf);
    resources.reset();
    pool = resources.getDownloadThreadPool();
    pool->submit(std::make_shared<GateRunnable>(_gate));
    {
      std::unique_lock<std::mutex> lock(_gate->mutex);
      _gate->cond.wait(lock, [this] { return _gate->running == 1; });
    }
    for (uint32_t i = 0; i < queued; ++i) pool->submit(std::make_shared<GateRunnable>(_gate));
  }
  ~HeldDownloadPool() {
    release();
    auto& resources = QvcomResourceManager::Instance();
    resources.init(_saved);
    resources.reset();
  }
  HeldDownloadPool(const HeldDownloadPool&) = delete;
  HeldDownloadPool& operator=(const HeldDownloadPool&) = delete;

  // Lets the held worker and the queued runnables finish.
  void release() {
    {
      std::lock_guard<std::mutex> lock(_gate->mutex);
      _gate->open = true;
    }
    _gate->cond.notify_all();
  }

  std::shared_ptr<QvcomFixedThreadPool> pool;

 private:
  QvcomResourceManagerConf _saved;
  std::shared_ptr<GateRunnable::Gate> _gate = std::make_shared<GateRunnable::Gate>();
};

}  // namespace qvo::testing

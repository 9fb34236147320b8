// A named pool of a fixed number of worker threads over a bounded task queue. A task submitted
// while the queue is full runs at once on the submitting thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qvcom_runnable.h"
#include "core/qvcom_safe_queue.h"

class QvcomFixedThreadPool {
 public:
  using TaskQueue = QvcomSafeQueue<std::shared_ptr<QvcomRunnable>>;

  // Starts no thread; `name` is used only in log texts.
  QvcomFixedThreadPool(std::shared_ptr<std::string> name, int32_t threadCount, int32_t queueCapacity);
  // Stops a pool that is still running with joinable workers; a detached pool is left alone.
  ~QvcomFixedThreadPool();

  QvcomFixedThreadPool(const QvcomFixedThreadPool&) = delete;
  QvcomFixedThreadPool& operator=(const QvcomFixedThreadPool&) = delete;

  // Creates the workers. Called once per pool.
  void start();

  // Detaches every worker; no effect when the pool is stopped or already detached.
  void detach();

  // Shuts the queue down. Workers finish every task still queued, then end. Joins them unless
  // the pool is detached. No effect on a pool that is not running.
  void stop();

  // Queues the task while the queue holds fewer tasks than its capacity; otherwise, or when the
  // queue is shut down, runs it on the calling thread before returning.
  void submit(const std::shared_ptr<QvcomRunnable>& task);

  // Tasks waiting in the queue, not counting those being run.
  uint32_t getQueueSize();

  // The worker body; runs on the calling thread until the queue is shut down and empty.
  void loop();

 private:
  static void workerLoop(const std::shared_ptr<TaskQueue>& queue, const std::shared_ptr<std::string>& name);
  static void runTask(const std::shared_ptr<QvcomRunnable>& task, const std::shared_ptr<std::string>& name);

  std::shared_ptr<std::string> name_;
  std::shared_ptr<TaskQueue> queue_;
  int32_t threadCount_;
  int32_t queueCapacity_;
  std::vector<std::shared_ptr<std::thread>> threads_;
  bool stopped_ = true;
  bool detached_ = false;
};

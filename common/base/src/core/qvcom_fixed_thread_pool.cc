#include "core/qvcom_fixed_thread_pool.h"

#include <exception>
#include <utility>

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

QvcomFixedThreadPool::QvcomFixedThreadPool(std::shared_ptr<std::string> name, int32_t threadCount,
                                           int32_t queueCapacity)
    : name_(std::move(name)),
      queue_(std::make_shared<TaskQueue>()),
      threadCount_(threadCount),
      queueCapacity_(queueCapacity) {}

QvcomFixedThreadPool::~QvcomFixedThreadPool() {
  // Destroying a joinable std::thread ends the process; join the workers instead.
  if (!stopped_ && !detached_) {
    stop();
  }
}

void QvcomFixedThreadPool::start() {
  for (int32_t i = 0; i < threadCount_; ++i) {
    // The worker holds the queue and the name itself and never touches the pool, so a detached
    // pool may be destroyed while its workers still run.
    threads_.push_back(std::make_shared<std::thread>(
        [queue = queue_, name = name_]() { workerLoop(queue, name); }));
  }
  stopped_ = false;
}

void QvcomFixedThreadPool::detach() {
  if (stopped_ || detached_) {
    return;
  }
  for (auto& t : threads_) {
    if (t->joinable()) {
      t->detach();
    }
  }
  detached_ = true;
}

void QvcomFixedThreadPool::stop() {
  if (stopped_) {
    return;
  }
  LOG(INFO) << "Begin >> Shutting down " << QvoStrUtil::toPrint(name_) << " queue";
  queue_->shutdown();
  LOG(INFO) << "E-n-d >> Shutting down " << QvoStrUtil::toPrint(name_) << " queue";
  if (detached_) {
    return;
  }
  LOG(INFO) << "Begin >> Waiting for " << QvoStrUtil::toPrint(name_) << " threads to finish";
  const auto self = std::this_thread::get_id();
  for (auto& t : threads_) {
    if (!t->joinable()) {
      continue;
    }
    if (t->get_id() == self) {
      // The last owner let go of the pool inside one of its own tasks.
      t->detach();
    } else {
      t->join();
    }
  }
  LOG(INFO) << "E-n-d >> Waiting for " << QvoStrUtil::toPrint(name_) << " threads to finish";
  stopped_ = true;
}

void QvcomFixedThreadPool::submit(const std::shared_ptr<QvcomRunnable>& task) {
  if (!task) {
    return;
  }
  const uint32_t size = queue_->size();
  if (size < static_cast<uint32_t>(queueCapacity_)) {
    std::shared_ptr<QvcomRunnable> item = task;
    if (queue_->pushIfOpen(item)) {
      return;
    }
    // No worker would take it any more: run it here rather than leave its waiters hanging.
    LOG(INFO) << "Queue of " << QvoStrUtil::toPrint(name_) << " is shut down, will run in synchronize";
  } else {
    LOG(INFO) << "Too many pending tasks in queue which exceeds max queue size " << queueCapacity_
              << ", will run in synchronize";
  }
  runTask(task, name_);
}

uint32_t QvcomFixedThreadPool::getQueueSize() { return queue_->size(); }

void QvcomFixedThreadPool::loop() { workerLoop(queue_, name_); }

void QvcomFixedThreadPool::workerLoop(const std::shared_ptr<TaskQueue>& queue,
                                      const std::shared_ptr<std::string>& name) {
  std::shared_ptr<TaskQueue> q = queue;
  while (true) {
    std::shared_ptr<QvcomRunnable> task;
    if (q->waitPop(task)) {
      runTask(task, name);
      task.reset();
      continue;
    }
    // Once shut down nothing more is queued through submit, so an empty queue stays empty.
    if (q->isShutdown() && q->size() == 0) {
      break;
    }
  }
}

void QvcomFixedThreadPool::runTask(const std::shared_ptr<QvcomRunnable>& task,
                                   const std::shared_ptr<std::string>& name) {
  try {
    task->run();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Task of " << QvoStrUtil::toPrint(name) << " failed with exception: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Task of " << QvoStrUtil::toPrint(name) << " failed with unknown exception";
  }
}

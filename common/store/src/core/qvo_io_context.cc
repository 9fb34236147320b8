#include "core/qvo_io_context.h"

#include <cerrno>

#include "core/qvo_io_operation_call.h"
#include "core/vev2_glog.h"

QvoIOContext::~QvoIOContext() {
  // A started queue that nobody stopped would stay registered forever; its pending calls hold
  // this context through their handle contexts, so none is left by now.
  if (isQueueInited() && !isQueueStopped()) {
    qvrt::fiber::executionQueueStop(getQueueId());
  }
  _uuid.reset();
  _writer.reset();
  _reader.reset();
}

int QvoIOContext::initQueue() {
  if (isQueueInited()) return isQueueStopped() ? EINVAL : 0;
  std::lock_guard<std::mutex> lock(_queueMutex);
  if (_queueStarted.load(std::memory_order_relaxed)) return isQueueStopped() ? EINVAL : 0;
  if (_queueStopped.load(std::memory_order_relaxed)) return EINVAL;
  QueueId id;
  const int rc = qvrt::fiber::executionQueueStart<QueueTask>(&id, &QvoIOOperationCall::loopTask<QvoIOOperationCall>,
                                                             nullptr);
  if (rc != 0) {
    LOG(WARNING) << "starting the stream queue failed, errno " << rc;
    return rc;
  }
  setQueueId(id);
  _queueStarted.store(true, std::memory_order_release);
  return 0;
}

void QvoIOContext::stopQueue() {
  if (isQueueStopped()) return;
  std::lock_guard<std::mutex> lock(_queueMutex);
  if (_queueStopped.load(std::memory_order_relaxed)) return;
  if (_queueStarted.load(std::memory_order_relaxed)) qvrt::fiber::executionQueueStop(getQueueId());
  _queueStopped.store(true, std::memory_order_release);
}

int QvoIOContext::joinQueue() {
  if (!isQueueInited()) return EINVAL;
  return qvrt::fiber::executionQueueJoin(getQueueId());
}

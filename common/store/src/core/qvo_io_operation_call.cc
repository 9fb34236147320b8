#include "core/qvo_io_operation_call.h"

#include <cerrno>
#include <chrono>
#include <string>

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/vev2_glog.h"

void QvoIOOperationCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { QvoOperationCall::wait(std::move(ctx)); }

void QvoIOOperationCall::timeWait(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t millis) {
  QvoOperationCall::timeWait(std::move(ctx), millis);
}

void QvoIOOperationCall::cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  int rc = qvrt::fiber::executionQueueCancel(_taskHandle);
  // The queue counts a task as running until its consumer moves on; once the event has fired the
  // run (execute and callback) is over.
  if (rc == 1 && getCallEvent() != nullptr && getCallEvent()->waitFor(std::chrono::milliseconds(0)) == 0) rc = -1;
  if (rc == 0) {
    // Removed before it ran: the copy never runs, so release the waiters here.
    if (getCallEvent() != nullptr) getCallEvent()->signal();
    return;
  }
  if (ctx == nullptr) return;
  if (rc == 1) {
    ctx->setError(QvoStatusCode::IO_ERROR, "io task executing");
  } else {
    ctx->setError(QvoStatusCode::IO_ERROR, "io task executed");
  }
}

void QvoIOOperationCall::runQueued(const std::shared_ptr<QvoIOOperationCall>& task) {
  if (task == nullptr) return;
  std::shared_ptr<QvoStoreHandleCtx> ctx = task->getHandleCtx();
  std::shared_ptr<CallEvent> event = task->getCallEvent();
  completeRun(task, ctx, event);
}

std::shared_ptr<QvoOperationCall::CallEvent> QvoIOOperationCall::newQueuedEvent() {
  auto event = std::make_shared<CallEvent>(1);
  setCallEvent(event);
  return event;
}

void QvoIOOperationCall::submitQueued(std::shared_ptr<QvoIOOperationCall> copy, std::shared_ptr<QvoStoreHandleCtx> ctx,
                                      const std::shared_ptr<QvoIOContext>& io, bool terminal) {
  copy->setHandleCtx(ctx);
  _taskHandle = qvrt::fiber::TaskHandle{};
  std::shared_ptr<CallEvent> event = copy->getCallEvent();
  if (io == nullptr) {
    setCallId(0);
    copy->setCallId(0);
    LOG(WARNING) << "stream call not queued: no io context";
    // A store that already said why keeps its own refusal.
    if (ctx != nullptr && ctx->isOk()) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "io context is null");
    failRun(copy, ctx, event, nullptr, 0);
    return;
  }
  int rc = io->initQueue();
  const QueueId id = io->getQueueId();
  setCallId(id.value);
  copy->setCallId(id.value);
  if (rc == 0) {
    qvrt::fiber::TaskHandle handle;
    rc = qvrt::fiber::executionQueueExecute<QueueTask>(id, copy, &handle);
    if (rc == 0) _taskHandle = handle;
  }
  if (terminal) io->stopQueue();
  if (rc == 0) return;
  if (io->isQueueStopped()) {
    // The stream was closed (or is closing) before this call could be queued.
    if (ctx != nullptr) ctx->setError(QvoStatusCode::IO_ERROR, "io queue stopped");
    failRun(copy, ctx, event, nullptr, 0);
  } else {
    failRun(copy, ctx, event, "io queue submit errno ", rc);
  }
}

void QvoIOOperationCall::waitAndJoinQueue(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvoIOOperationCall::wait(ctx);
  if (getCallId() != 0) qvrt::fiber::executionQueueJoin(QueueId{getCallId()});
}

void QvoIOOperationCall::drainQueueIfSync(const std::shared_ptr<QvoIOContext>& io) const {
  if (io == nullptr || !io->isQueueInited() || getCallback()) return;
  io->stopQueue();
  io->joinQueue();
}

void QvoIOOperationCall::joinTask(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (getCallId() != 0) qvrt::fiber::join(getCallId());
}

void QvoIOOperationCall::stopTask(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (getCallId() != 0) qvrt::fiber::stop(getCallId());
}

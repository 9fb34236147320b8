// Base of the stream calls and the rules of their asynchronous runs.
//
// Read, write, seek, tell, flush and get file length run asynchronously as a copy queued on the
// stream's execution queue (QvoIOContext), so that they take effect in submission order; close
// and get finalize reply queue a copy and then stop the queue, and their wait also joins it.
// Open runs a copy on a light task of its own. The copy runs, so the result reaches the caller
// through the callback, which receives the copy; the submitted call keeps its initial result.
//
// A stream call that cannot be queued (its stream was closed, or the queue failed) completes at
// once with an error in its handle context: its callback is called with the copy and its event
// fires, so no waiter is left blocked.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_io_context.h"
#include "core/qvo_operation_call.h"
#include "runtime/fiber.h"

class QvoIOOperationCall : public QvoOperationCall {
 public:
  using QueueTask = QvoIOContext::QueueTask;
  using QueueId = QvoIOContext::QueueId;

  QvoIOOperationCall() = default;
  QvoIOOperationCall(const QvoIOOperationCall& other) = default;
  QvoIOOperationCall& operator=(const QvoIOOperationCall& other) = default;
  ~QvoIOOperationCall() override = default;

  // As QvoOperationCall: the event wait ("wait errno <n>", "timeWait errno <n>").
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void timeWait(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t millis) override;
  // Cancels the queued copy: not started yet, it never runs and the waiters are released; while
  // it runs 3005 "io task executing"; after it ran (or when never queued) 3005 "io task executed".
  void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  const qvrt::fiber::TaskHandle& getTaskHandle() const { return _taskHandle; }
  void setTaskHandle(const qvrt::fiber::TaskHandle& handle) { _taskHandle = handle; }

  // Consumer of a stream's queue: for each task in order, execute with the task's handle
  // context, then its callback with the task, then its event. Returns 0.
  template <typename T>
  static int loopTask(void* meta, qvrt::fiber::TaskIterator<std::shared_ptr<T>>& iter);

  // ---- Building blocks of the stores' stream calls ----

  // asyncExecute of a queued stream call: queues a copy of this call, made as T (the store's
  // concrete call class), on io's queue with ctx as its handle context. `terminal` (close, get
  // finalize reply) stops the queue after queueing. A null io completes the run at once with
  // 1001 "io context is null", or with the failure ctx already holds.
  template <typename T>
  void enqueueCopy(std::shared_ptr<QvoStoreHandleCtx> ctx, const std::shared_ptr<QvoIOContext>& io, bool terminal);
  // wait of close and get finalize reply: the event wait, then a join of the stream's queue
  // (whose result is not reported).
  void waitAndJoinQueue(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // Synchronous close and get finalize reply, before their own work: when io's queue was
  // started and this call has no callback, stops the queue and waits until it has run every
  // operation queued earlier.
  void drainQueueIfSync(const std::shared_ptr<QvoIOContext>& io) const;

  // asyncExecute of open: runs a copy of this call, made as T, on a light task of its own; the
  // task's id becomes this call's id and the copy's completion event this call's too, so a timed
  // wait on this call waits for the run.
  template <typename T>
  void runCopyOnTask(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // wait of open: joins the copy's task (nothing reported).
  void joinTask(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // cancel of open: stops the copy's task (nothing reported). A task stopped before it began
  // never runs and calls no callback.
  void stopTask(std::shared_ptr<QvoStoreHandleCtx> ctx);

 private:
  // Runs one queued copy (execute, callback, event).
  static void runQueued(const std::shared_ptr<QvoIOOperationCall>& task);
  // Gives this (submitted) call a new event; returns it.
  std::shared_ptr<CallEvent> newQueuedEvent();
  // Queues `copy` for this submitted call (steps after the copy was made).
  void submitQueued(std::shared_ptr<QvoIOOperationCall> copy, std::shared_ptr<QvoStoreHandleCtx> ctx,
                    const std::shared_ptr<QvoIOContext>& io, bool terminal);

  qvrt::fiber::TaskHandle _taskHandle;
};

template <typename T>
int QvoIOOperationCall::loopTask(void* meta, qvrt::fiber::TaskIterator<std::shared_ptr<T>>& iter) {
  if (iter.isQueueStopped()) return 0;
  for (; iter; ++iter) runQueued(*iter);
  return 0;
}

template <typename T>
void QvoIOOperationCall::enqueueCopy(std::shared_ptr<QvoStoreHandleCtx> ctx, const std::shared_ptr<QvoIOContext>& io,
                                     bool terminal) {
  newQueuedEvent();
  std::shared_ptr<QvoIOOperationCall> copy = std::make_shared<T>(static_cast<const T&>(*this));
  submitQueued(std::move(copy), std::move(ctx), io, terminal);
}

template <typename T>
void QvoIOOperationCall::runCopyOnTask(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<T> copy = std::make_shared<T>(static_cast<const T&>(*this));
  copy->setHandleCtx(std::move(ctx));
  copy->doTask(std::weak_ptr<T>(copy), nullptr);
  setCallId(copy->getCallId());
  setCallEvent(copy->getCallEvent());
}

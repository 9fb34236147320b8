/*
 * Runs an operation on a fiber of its own and lets others wait for it, cancel it or be called
 * back. startTask gives the call a fresh event and run state, and the fiber body and cancel
 * compete for that state by compare-and-swap. A started run moves from pending to running to done,
 * or from pending to cancelled, and whoever makes the cancelling move releases the waiters. The
 * outcome of the run travels in the handle context.
 */
#include "core/qvo_operation_call.h"

#include <chrono>
#include <exception>
#include <string>

#include "core/qvo_exception_status.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/vev2_glog.h"

namespace {

void setErrnoError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* text, int err) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::GENERIC_FAILURE, std::string(text) + std::to_string(err));
}

}  // namespace

QvoOperationCall::~QvoOperationCall() = default;

qvrt::coro::Lazy<void> QvoOperationCall::lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "operation not support lazyExecute");
  co_return;
}

void QvoOperationCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // The copy keeps the event alive through the wait even if a new startTask replaces the member.
  // Without an event there is nothing to wait for.
  std::shared_ptr<CallEvent> event = _callEvent;
  if (event == nullptr) return;
  const int rc = event->wait();
  if (rc != 0) setErrnoError(ctx, "wait errno ", rc);
}

void QvoOperationCall::timeWait(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t millis) {
  std::shared_ptr<CallEvent> event = _callEvent;
  if (event == nullptr) return;
  // Giving up the wait does not stop the task; a nonzero result is only recorded in the context.
  const int rc = event->waitFor(std::chrono::milliseconds(millis));
  if (rc != 0) setErrnoError(ctx, "timeWait errno ", rc);
}

void QvoOperationCall::cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  int rc = qvrt::fiber::stop(_callId);
  std::shared_ptr<RunState> state = _runState;
  if (rc == 0 && state != nullptr) {
    // A failed exchange writes the phase it found into expected, which the kRunDone test below
    // reads. If that phase is kRunCancelled, rc stays 0 and no error is set.
    int expected = kRunPending;
    if (state->phase.compare_exchange_strong(expected, kRunCancelled, std::memory_order_acq_rel)) {
      // The run had not begun and now never will: release the waiters.
      if (_callEvent != nullptr) _callEvent->signal();
      return;
    }
    // The task finished its work and is only winding down: the run has ended.
    if (expected == kRunDone) rc = EINVAL;
    // kRunRunning: the run goes on to its end and releases the waiters then.
  }
  if (rc != 0) setErrnoError(ctx, "cancel errno ", rc);
}

void QvoOperationCall::completeRun(const std::shared_ptr<QvoOperationCall>& call,
                                   const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                   const std::shared_ptr<CallEvent>& event) {
  try {
    call->execute(ctx);
  } catch (...) {
    // The exception becomes a status, so it does not leave the fiber body and the callback still
    // runs.
    qvoSetExceptionStatus(ctx.get(), "operation call", std::current_exception());
  }
  Callback callback = call->getCallback();
  if (callback) {
    try {
      callback(ctx, call);
    } catch (const std::exception& e) {
      LOG(ERROR) << "completion callback failed with an exception: " << e.what();
    } catch (...) {
      LOG(ERROR) << "completion callback failed with an unknown exception";
    }
  }
  // startTask passes a null event because it signals by itself, after marking the run done.
  if (event != nullptr) event->signal();
}

void QvoOperationCall::failRun(const std::shared_ptr<QvoOperationCall>& call,
                               const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<CallEvent>& event,
                               const char* text, int err) {
  // With a null text the context keeps the status it already has.
  if (text != nullptr) {
    LOG(WARNING) << "operation call not run: " << text << err;
    setErrnoError(ctx, text, err);
  }
  Callback callback = call->getCallback();
  if (callback) {
    try {
      callback(ctx, call);
    } catch (...) {
      LOG(ERROR) << "completion callback failed with an exception";
    }
  }
  if (event != nullptr) event->signal();
}

int QvoOperationCall::startTask(std::shared_ptr<QvoOperationCall> call, const qvrt::fiber::Attr* attr) {
  auto event = std::make_shared<CallEvent>(1);
  auto state = std::make_shared<RunState>();
  // Event and state are in place before the fiber starts, so the body and a later wait or cancel
  // work on the same pair.
  call->setCallEvent(event);
  call->_runState = state;
  std::shared_ptr<QvoOperationCall> held = call;  // the task's own reference
  qvrt::fiber::fiber_t id = 0;
  const int rc = qvrt::fiber::start(
      &id,
      [held = std::move(held), state, event]() mutable {
        int expected = kRunPending;
        if (qvrt::fiber::stopped(qvrt::fiber::self())) {
          // Stopped before the body began: the cancel releases the waiters unless we get there first.
          if (state->phase.compare_exchange_strong(expected, kRunCancelled, std::memory_order_acq_rel)) {
            event->signal();
          }
          held.reset();
          return;
        }
        // Losing this exchange means cancel has already released the waiters, and the operation
        // must not run.
        if (!state->phase.compare_exchange_strong(expected, kRunRunning, std::memory_order_acq_rel)) {
          held.reset();
          return;
        }
        std::shared_ptr<QvoStoreHandleCtx> ctx = held->getHandleCtx();
        completeRun(held, ctx, nullptr);
        // Done is stored before the signal, so a thread that wakes and then cancels finds a
        // finished run, not a running one.
        state->phase.store(kRunDone, std::memory_order_release);
        event->signal();
        held.reset();
      },
      attr);
  call->setCallId(id);
  if (rc != 0) {
    // No fiber will run, so the callback and the signal happen on the calling thread.
    state->phase.store(kRunDone, std::memory_order_release);
    failRun(call, call->getHandleCtx(), event, "start task errno ", rc);
  }
  return rc;
}

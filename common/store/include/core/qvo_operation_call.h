// Call objects: the base of every operation call and its asynchronous run on a light task.
//
// A call runs synchronously (execute, on the caller's thread), asynchronously (asyncExecute: on
// a light task of its own, or queued on its stream, see qvo_io_operation_call.h) or as a
// coroutine (lazyExecute, where offered). An asynchronous run carries a completion callback and a
// completion event; the callback is called once, after execute and before the event fires.
//
// Completion guarantees of a thread-run call:
//  - the event fires only when the run no longer touches the call or the caller's memory, so a
//    waiter never returns while the run is still going;
//  - a cancel before the run began skips execute and the callback and releases the waiters;
//  - a cancel during the run succeeds, but the waiters are released when the run ends (the
//    callback is still called once);
//  - a failed start completes the run at once with an error status (callback, then event).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "runtime/coro/lazy.h"
#include "runtime/fiber.h"

class QvoStoreHandleCtx;

// Root of the call hierarchy; a completion callback receives the finished call as this type.
class QvoCoreTask {
 public:
  QvoCoreTask() = default;
  QvoCoreTask(const QvoCoreTask&) = default;
  QvoCoreTask& operator=(const QvoCoreTask&) = default;
  virtual ~QvoCoreTask() = default;
};

// Completion function of an asynchronous run: the run's handle context and the call that ran.
using QvoCallback = std::function<void(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>)>;

class QvoOperationCall : public QvoCoreTask {
 public:
  using Callback = QvoCallback;
  using CallEvent = qvrt::fiber::CountdownEvent;

  QvoOperationCall() = default;
  // Shares the handle context, the call event and the run state; copies the rest.
  QvoOperationCall(const QvoOperationCall& other) = default;
  QvoOperationCall& operator=(const QvoOperationCall& other) = default;
  ~QvoOperationCall() override;

  // Runs the operation on the calling thread; failures go to ctx.
  virtual void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // Starts an asynchronous run and returns at once.
  virtual void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // Coroutine form. The default, when awaited, sets 4001 "operation not support lazyExecute".
  virtual qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // Waits for the completion event; returns at once when the call never ran asynchronously.
  // An error of the wait sets 1000 "wait errno <n>".
  virtual void wait(std::shared_ptr<QvoStoreHandleCtx> ctx);
  // As wait, at most `millis` milliseconds; a time-out sets 1000 "timeWait errno <ETIMEDOUT>".
  virtual void timeWait(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t millis);
  // Stops the call's light task. A stop that fails (the run ended, or the call never ran on a
  // task) sets 1000 "cancel errno <n>".
  virtual void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx);

  const std::shared_ptr<QvoStoreHandleCtx>& getHandleCtx() const { return _handleCtx; }
  void setHandleCtx(std::shared_ptr<QvoStoreHandleCtx> ctx) { _handleCtx = std::move(ctx); }
  const Callback& getCallback() const { return _callback; }
  void setCallback(Callback&& callback) { _callback = std::move(callback); }
  void setCallback(const Callback& callback) { _callback = callback; }
  void* getCallbackContext() const { return _callbackContext; }
  void setCallbackContext(void* context) { _callbackContext = context; }
  uint64_t getCallId() const { return _callId; }
  void setCallId(uint64_t id) { _callId = id; }
  const std::shared_ptr<CallEvent>& getCallEvent() const { return _callEvent; }
  void setCallEvent(std::shared_ptr<CallEvent> event) { _callEvent = std::move(event); }
  // Marks the call as started by its holder; false when it had been started before (a call
  // runs once).
  bool claimStart() { return !_started.flag.exchange(true); }

  // Runs `call` (normally this call, from shared_from_this) asynchronously on a light task of
  // its own: creates the completion event, starts the task and stores its id as the call id.
  // The task keeps the call alive until it has ended. The task runs execute with the handle
  // context stored in the call. Returns 0, or the start's error number (the run has then been
  // completed with 1000 "start task errno <n>").
  template <typename T>
  int doTask(std::weak_ptr<T>&& call, const qvrt::fiber::Attr* attr);

 protected:
  // Phases of one asynchronous run; the thread body and cancel race for the first transition.
  enum RunPhase : int { kRunPending = 0, kRunRunning = 1, kRunDone = 2, kRunCancelled = 3 };
  struct RunState {
    std::atomic<int> phase{kRunPending};
  };

  // Runs execute with ctx, then the callback (when set) with ctx and the call, then signals the
  // event. An exception from execute becomes 3005 with its text in ctx (the callback still runs);
  // one from the callback is logged.
  static void completeRun(const std::shared_ptr<QvoOperationCall>& call, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                          const std::shared_ptr<CallEvent>& event);
  // Completes a run that could not be submitted: 1000 `text` + err in ctx (when text is not
  // null; otherwise ctx already holds the failure), then the callback and the event.
  static void failRun(const std::shared_ptr<QvoOperationCall>& call, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                      const std::shared_ptr<CallEvent>& event, const char* text, int err);

  const std::shared_ptr<RunState>& getRunState() const { return _runState; }

 private:
  static int startTask(std::shared_ptr<QvoOperationCall> call, const qvrt::fiber::Attr* attr);

  std::shared_ptr<QvoStoreHandleCtx> _handleCtx;
  Callback _callback;
  void* _callbackContext = nullptr;
  uint64_t _callId = 0;
  std::shared_ptr<CallEvent> _callEvent;
  std::shared_ptr<RunState> _runState;
  // Copied by value: a copy queued for a run starts from the state of its original.
  struct StartFlag {
    std::atomic<bool> flag{false};
    StartFlag() = default;
    StartFlag(const StartFlag& other) : flag(other.flag.load()) {}
    StartFlag& operator=(const StartFlag& other) {
      flag.store(other.flag.load());
      return *this;
    }
  };
  StartFlag _started;
};

template <typename T>
int QvoOperationCall::doTask(std::weak_ptr<T>&& call, const qvrt::fiber::Attr* attr) {
  std::shared_ptr<QvoOperationCall> strong = call.lock();
  if (strong == nullptr) return EINVAL;
  return startTask(std::move(strong), attr);
}

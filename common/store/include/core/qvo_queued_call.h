// Common shape of the stores' stream calls run in the background on a copy of the submitted
// call: read, write, seek, tell, flush and file length run on the stream's execution queue;
// close and finalize reply too, and then stop the queue (kTerminal); open runs on a light task of
// its own (kTask), whose completion event the submitted call shares.
//
// Without a completion callback the copy also hands its result to the submitted call, so a
// caller that waits for the submitted call (the store's own perform with "async.enable") finds
// the result there.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_io_calls.h"
#include "core/qvo_store_handle_ctx.h"

enum class QvoRunKind { kQueued, kTerminal, kTask };

template <typename Self, typename Base, QvoRunKind kRun = QvoRunKind::kQueued>
class QvoQueuedCall : public Base, public std::enable_shared_from_this<Self> {
 public:
  using Base::Base;
  // The copy that runs: shares the options record and the completion event; its own ownership
  // starts empty.
  QvoQueuedCall(const QvoQueuedCall& other)
      : Base(other), std::enable_shared_from_this<Self>(), _submitted(other._submitted) {}
  ~QvoQueuedCall() override = default;

  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    _submitted = this->weak_from_this();
    if constexpr (kRun == QvoRunKind::kTask) {
      this->template runCopyOnTask<Self>(std::move(ctx));
    } else {
      std::shared_ptr<QvoIOContext> io = ctx != nullptr ? ctx->getIOContext() : nullptr;
      this->template enqueueCopy<Self>(std::move(ctx), io, kRun == QvoRunKind::kTerminal);
    }
  }
  // A task run: joins the copy's task (nothing reported); a queued run: the event wait.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if constexpr (kRun == QvoRunKind::kTask) {
      this->joinTask(ctx);
    } else {
      Base::wait(std::move(ctx));
    }
  }
  // A task run: stops the copy's task (nothing reported); a queued run: cancels the queued copy.
  void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if constexpr (kRun == QvoRunKind::kTask) {
      this->stopTask(ctx);
    } else {
      Base::cancel(std::move(ctx));
    }
  }

 protected:
  void publishResult() {
    if (this->getCallback()) return;
    std::shared_ptr<Self> submitted = _submitted.lock();
    if (submitted != nullptr && submitted.get() != this) submitted->_result = this->_result;
  }

 private:
  std::weak_ptr<Self> _submitted;
};

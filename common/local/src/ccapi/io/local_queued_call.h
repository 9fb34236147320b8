// Common shape of the local stream calls that run in the background on the stream's execution
// queue (read, seek, tell, file length, write, flush and close).
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_io_calls.h"
#include "core/qvo_store_handle_ctx.h"

template <typename Self, typename Base, bool kTerminal = false>
class LocalQueuedCall : public Base, public std::enable_shared_from_this<Self> {
 public:
  using Base::Base;
  // The copy that gets queued: shares the options record and the completion event; its own
  // ownership starts empty.
  LocalQueuedCall(const LocalQueuedCall& other)
      : Base(other), std::enable_shared_from_this<Self>(), _submitted(other._submitted) {}
  ~LocalQueuedCall() override = default;

  // Queues a copy on the stream's execution queue; a terminal call (close) then stops the queue.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    _submitted = this->weak_from_this();
    std::shared_ptr<QvoIOContext> io = ctx != nullptr ? ctx->getIOContext() : nullptr;
    this->template enqueueCopy<Self>(std::move(ctx), io, kTerminal);
  }

 protected:
  // A queued copy run without a completion callback also hands its result to the submitted call,
  // so a caller that waits for the submitted call finds the result there.
  void publishResult() {
    if (this->getCallback()) return;
    std::shared_ptr<Self> submitted = _submitted.lock();
    if (submitted != nullptr && submitted.get() != this) submitted->_result = this->_result;
  }

 private:
  std::weak_ptr<Self> _submitted;
};

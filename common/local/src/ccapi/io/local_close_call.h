// Close of a local stream: lets the stream's queued calls finish (when run directly), closes the
// descriptor once and removes it from the store's table of write descriptors.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

class LocalCloseCall : public QvoQueuedCall<LocalCloseCall, QvoCloseCall, QvoRunKind::kTerminal> {
 public:
  explicit LocalCloseCall(std::shared_ptr<QvoCloseOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalCloseCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The event wait, then a join of the stream's queue.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { waitAndJoinQueue(ctx); }

 private:
  bool run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

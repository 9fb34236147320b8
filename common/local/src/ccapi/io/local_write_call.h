// Writes the whole buffer at the stream's position.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

// The result is the number of bytes written, which can be less than the length when an error
// interrupts the write, or -1 when nothing was written.
class LocalWriteCall : public QvoQueuedCall<LocalWriteCall, QvoWriteCall> {
 public:
  explicit LocalWriteCall(std::shared_ptr<QvoWriteOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalWriteCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

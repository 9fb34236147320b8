// Hands the stream's written data to the operating system (no sync to the disk).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

class LocalFlushCall : public QvoQueuedCall<LocalFlushCall, QvoFlushCall> {
 public:
  explicit LocalFlushCall(std::shared_ptr<QvoFlushOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalFlushCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  bool run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

// Sets the stream's position; a read-only stream refuses a position beyond its end (4126
// "seek EOF").
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

class LocalSeekCall : public QvoQueuedCall<LocalSeekCall, QvoSeekCall> {
 public:
  explicit LocalSeekCall(std::shared_ptr<QvoSeekOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalSeekCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

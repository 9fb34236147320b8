// Sets the stream's position; a read-only stream refuses a position beyond its end (4126
// "seek EOF").
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "ccapi/io/local_queued_call.h"

class LocalSeekCall : public LocalQueuedCall<LocalSeekCall, QvoSeekCall> {
 public:
  explicit LocalSeekCall(std::shared_ptr<QvoSeekOptions> options) : LocalQueuedCall(std::move(options)) {}
  ~LocalSeekCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

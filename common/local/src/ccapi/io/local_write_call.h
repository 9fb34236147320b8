// Writes the whole buffer at the stream's position.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "ccapi/io/local_queued_call.h"

class LocalWriteCall : public LocalQueuedCall<LocalWriteCall, QvoWriteCall> {
 public:
  explicit LocalWriteCall(std::shared_ptr<QvoWriteOptions> options) : LocalQueuedCall(std::move(options)) {}
  ~LocalWriteCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

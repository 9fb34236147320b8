// Read at the stream's position: up to the length (not read fully; -1 at the end of the file)
// or exactly the length (read fully; fewer bytes set 4126 "read EOF").
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

class LocalReadCall : public QvoQueuedCall<LocalReadCall, QvoReadCall> {
 public:
  explicit LocalReadCall(std::shared_ptr<QvoReadOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalReadCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

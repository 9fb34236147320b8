// The stream's position.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

// Carries the position as an int64_t counted in bytes from the start of the file, or -1 on
// failure; execute stores and publishes it.
class LocalTellCall : public QvoQueuedCall<LocalTellCall, QvoTellCall> {
 public:
  explicit LocalTellCall(std::shared_ptr<QvoTellOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalTellCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

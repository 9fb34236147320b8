// The length of the file at the stream's recorded path.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_queued_call.h"

// Looks the length up by path rather than through a descriptor; execute stores what run returns,
// -1 when the context carries no stream, and publishes it.
class LocalGetFileLengthCall : public QvoQueuedCall<LocalGetFileLengthCall, QvoGetFileLengthCall> {
 public:
  explicit LocalGetFileLengthCall(std::shared_ptr<QvoGetFileLengthOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~LocalGetFileLengthCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

// Read at an offset without moving the stream's position; in the background it runs on a light
// task of its own, not on the stream's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_io_calls.h"

class LocalPreadCall : public QvoPreadCall {
 public:
  explicit LocalPreadCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  ~LocalPreadCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  int64_t run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

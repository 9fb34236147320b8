// Sets the length of a local file by path: cuts it, or extends it with zero bytes.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class LocalTruncateCall : public QvoTruncateCall {
 public:
  explicit LocalTruncateCall(std::shared_ptr<QvoTruncateOptions> options) : QvoTruncateCall(std::move(options)) {}
  ~LocalTruncateCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

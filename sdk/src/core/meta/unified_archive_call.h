// Archives the data under a path into the storage class the options name; the result comes back as the back end gave it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedArchiveCall : public QvoArchiveCall {
 public:
  explicit UnifiedArchiveCall(std::shared_ptr<QvoArchiveOptions> options) : QvoArchiveCall(std::move(options)) {}
  ~UnifiedArchiveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

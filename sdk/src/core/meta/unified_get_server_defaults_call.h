// Server defaults of the file system that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetServerDefaultsCall : public QvoGetServerDefaultsCall {
 public:
  explicit UnifiedGetServerDefaultsCall(std::shared_ptr<QvoGetServerDefaultsOptions> options) : QvoGetServerDefaultsCall(std::move(options)) {}
  ~UnifiedGetServerDefaultsCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

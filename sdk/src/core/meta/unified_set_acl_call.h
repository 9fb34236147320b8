// Replacement of the ACL of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetAclCall : public QvoSetAclCall {
 public:
  explicit UnifiedSetAclCall(std::shared_ptr<QvoSetAclOptions> options) : QvoSetAclCall(std::move(options)) {}
  ~UnifiedSetAclCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

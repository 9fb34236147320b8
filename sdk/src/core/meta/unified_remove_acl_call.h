// Removal of the ACL (or only the default ACL) of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRemoveAclCall : public QvoRemoveAclCall {
 public:
  explicit UnifiedRemoveAclCall(std::shared_ptr<QvoRemoveAclOptions> options) : QvoRemoveAclCall(std::move(options)) {}
  ~UnifiedRemoveAclCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

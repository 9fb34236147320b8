// Removal of ACL entries of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRemoveAclEntriesCall : public QvoRemoveAclEntriesCall {
 public:
  explicit UnifiedRemoveAclEntriesCall(std::shared_ptr<QvoRemoveAclEntriesOptions> options) : QvoRemoveAclEntriesCall(std::move(options)) {}
  ~UnifiedRemoveAclEntriesCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

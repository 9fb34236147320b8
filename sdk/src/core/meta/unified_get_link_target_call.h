// Target of a symbolic link through the unified store. An absolute target path is returned as a
// full URI on the link's own scheme and authority; under a root access policy a target on the
// policy's target root is returned under the policy root the caller named.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetLinkTargetCall : public QvoGetLinkTargetCall {
 public:
  explicit UnifiedGetLinkTargetCall(std::shared_ptr<QvoGetLinkTargetOptions> options)
      : QvoGetLinkTargetCall(std::move(options)) {}
  ~UnifiedGetLinkTargetCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& resolved);
};

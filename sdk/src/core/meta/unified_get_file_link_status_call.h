// Status of a path as the link-status operation of its store reports it (a symbolic link is not
// followed). Runs like the status call, with the permission pre-hook ahead of the cache-service
// branch.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetFileLinkStatusCall : public QvoGetFileLinkStatusCall {
 public:
  explicit UnifiedGetFileLinkStatusCall(std::shared_ptr<QvoGetFileLinkStatusOptions> options)
      : QvoGetFileLinkStatusCall(std::move(options)) {}
  ~UnifiedGetFileLinkStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& resolved);
};

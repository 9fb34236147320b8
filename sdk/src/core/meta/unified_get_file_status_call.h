// Status of one path through the unified store. A path of the cache service's own scheme that
// lies under no mount point is answered from the mount points below it; every other path goes to
// the cache engine first (when enabled) and then to its back end, and the status comes back under
// the caller's form of the path.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedMetaCallFrame;

class UnifiedGetFileStatusCall : public QvoGetFileStatusCall {
 public:
  explicit UnifiedGetFileStatusCall(std::shared_ptr<QvoGetFileStatusOptions> options)
      : QvoGetFileStatusCall(std::move(options)) {}
  ~UnifiedGetFileStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Puts the result's path back into the form of the caller's path.
  void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& resolved);

  // Status of a cache-service path: a directory when at least one mount point lies below it,
  // otherwise 4112. Null with the failure in the caller's context.
  static std::shared_ptr<QvoFileStatus> cacheServiceStatus(UnifiedMetaCallFrame& frame,
                                                           const std::shared_ptr<std::string>& resolved);
  // Rewrites `status` from the resolved form into the form of `callerPath`, where rewriting applies.
  static void rewriteStatus(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& callerPath,
                            const std::shared_ptr<std::string>& resolved, const std::shared_ptr<QvoFileStatus>& status);
};

// Listing of one directory through the unified store. For a path of the cache service's own
// scheme the mount points below it are listed first; every partial listing (mount points, cache
// engine, back end) is merged into one result with the entries in the caller's path form, and a
// mount point hides a back-end entry of the same name.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedListDirCall : public QvoListDirCall {
 public:
  explicit UnifiedListDirCall(std::shared_ptr<QvoListDirOptions> options);
  ~UnifiedListDirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Merges one partial listing into the call's result; `recordNames` records the base names of
  // its entries (the mount points) so that later entries of those names are dropped.
  void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& resolved,
                           const std::shared_ptr<QvoListDirResult>& partial, bool recordNames);

 private:
  std::set<std::string> mountPointNames;
  std::shared_ptr<QvoListDirResult> mergedResult;
};

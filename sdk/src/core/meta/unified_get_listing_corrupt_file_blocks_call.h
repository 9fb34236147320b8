// One page of the files with corrupt blocks under a path, from the back end that owns the path;
// each listed status comes back under the caller's form of the path. The cache engine is never
// asked.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetListingCorruptFileBlocksCall : public QvoGetListingCorruptFileBlocksCall {
 public:
  explicit UnifiedGetListingCorruptFileBlocksCall(std::shared_ptr<QvoGetListingCorruptFileBlocksOptions> options)
      : QvoGetListingCorruptFileBlocksCall(std::move(options)) {}
  ~UnifiedGetListingCorruptFileBlocksCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& resolved);
};

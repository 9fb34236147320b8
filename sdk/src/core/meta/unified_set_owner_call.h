// Owner change through the unified store: the back end makes it; with the cache engine enabled
// the cache client then makes the same change (cache-after step), its 1007 answer ignored.
#pragma once

#include <memory>

#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_meta_operation_calls.h"

class UnifiedSetOwnerCall : public QvoSetOwnerCall {
 public:
  explicit UnifiedSetOwnerCall(std::shared_ptr<QvoSetOwnerOptions> options) : QvoSetOwnerCall(std::move(options)) {}
  ~UnifiedSetOwnerCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // Cache-after step, after a back-end success: the same operation on the cache client with the
  // record the back end received. A 1007 answer leaves the caller's success; any other answer
  // becomes the caller's status. Returns the cache call when its status was copied, else null.
  template <typename Call, typename Options>
  static std::shared_ptr<Call> runCacheAfter(
      UnifiedMetaCallFrame& frame,
      std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
      const std::shared_ptr<Options>& prepared) {
    if (!frame.ok() || !frame.cacheEnabled()) return nullptr;
    auto cache = frame.cacheStore();
    if (!cache) return nullptr;
    UnifiedMetaCallFrame::RunOutcome outcome;
    auto call = frame.run(cache, factory, prepared, UnifiedMetaCallFrame::RunMode::kCacheFirst, &outcome);
    const bool copied =
        outcome == UnifiedMetaCallFrame::RunOutcome::kOk || outcome == UnifiedMetaCallFrame::RunOutcome::kFailed;
    return copied ? call : nullptr;
  }
};

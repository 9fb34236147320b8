/*
 * Builds one directory listing out of up to two partial ones: the mount points, then the answer of
 * the cache engine or the back end. execute resolves the path and checks permission before it
 * lists anything, and passes each partial listing to pathRewritePostHook. That hook adds to
 * mergedResult and publishes it as _result. The mount points must go in first, because their
 * recorded names decide which later entries are dropped.
 */
#include "core/meta/unified_list_dir_call.h"

#include <algorithm>

#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_path.h"

UnifiedListDirCall::UnifiedListDirCall(std::shared_ptr<QvoListDirOptions> options)
    : QvoListDirCall(std::move(options)), mergedResult(std::make_shared<QvoListDirResult>()) {
  // The hook uses this list without a null check, so it has to exist before the first merge.
  mergedResult->setQvoFileStatuss(std::make_shared<QvoFileStatusList>());
}

void UnifiedListDirCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                             const std::shared_ptr<std::string>& resolved,
                                             const std::shared_ptr<QvoListDirResult>& partial, bool recordNames) {
  auto entries = partial ? partial->getFileStatuses() : nullptr;
  // A partial listing without entries still publishes what is merged so far, so the caller gets an
  // empty list, not a null result.
  if (!entries) {
    _result = mergedResult;
    return;
  }
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  const auto& original = _options->getPath();
  auto merged = mergedResult->getFileStatuses();
  // Whether path rewriting covers the caller's path is asked once, not per entry.
  const bool rewrite = context && original && resolved && context->isPathrewriteEnable(original->c_str());
  // Names matter only to record mount points or to drop entries that shadow one.
  const bool byName = recordNames || !mountPointNames.empty();
  if (merged->empty() && !rewrite && !byName &&
      std::all_of(entries->begin(), entries->end(),
                  [](const std::shared_ptr<QvoFileStatus>& e) { return e != nullptr && e->path != nullptr; })) {
    // Nothing merged before and nothing to drop or rewrite: the partial list becomes the result's.
    mergedResult->setQvoFileStatuss(entries);
  } else {
    merged->reserve(merged->size() + entries->size());
    for (const auto& entry : *entries) {
      if (!entry || !entry->path) continue;
      if (rewrite) context->pathrewritePostHook(original->c_str(), resolved->c_str(), entry);
      if (!entry->path) continue;
      if (byName) {
        // The name is taken after the rewrite, from the path the caller will see. With a mount
        // point "data" recorded, back-end entries "data" and "logs" add only "logs".
        const std::string name = UnifiedStoreContext::basenameFromUri(QvoStrUtil::toCStr(entry->path->toString()));
        if (mountPointNames.count(name) != 0) continue;
        // Only the mount point pass records names, so two back-end entries of one name do not hide
        // each other.
        if (recordNames) mountPointNames.insert(name);
      }
      merged->push_back(entry);
    }
  }
  // The flag of the last partial listing wins, while an empty marker or token leaves the earlier
  // value in place.
  mergedResult->setTruncated(partial->isTruncated());
  if (!QvoStrUtil::isEmpty(partial->getNextMarker())) mergedResult->setNextMarker(partial->getNextMarker());
  if (!QvoStrUtil::isEmpty(partial->getNextContinuationToken())) {
    mergedResult->setNextContinuationToken(partial->getNextContinuationToken());
  }
  if (!QvoStrUtil::isEmpty(partial->getNextVersionIdMarker())) {
    mergedResult->setNextVersionIdMarker(partial->getNextVersionIdMarker());
  }
  _result = mergedResult;
}

void UnifiedListDirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  const auto& original = _options->getPath();
  auto resolved = frame.resolve(original, Frame::Resolve::kKeepFsx);
  if (!resolved) return;
  Frame::ProviderOptionsPtr providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionList, &providerOptions)) return;
  // One copy of the options serves both the cache attempt and the back-end run.
  auto prepared = Frame::copyOptions(_options, resolved, providerOptions);

  if (UnifiedStoreContext::isQvfsxPath(QvoStrUtil::toCStr(original))) {
    auto mountPoints = frame.listMountPoints(original);
    // A null listing can mean a failure or just no result; only the status in the context tells
    // them apart.
    if (!frame.ok()) return;
    pathRewritePostHook(ctx, resolved, mountPoints, true);
  }
  // A cache-service path that no mount point covers lists its mount points alone.
  if (UnifiedStoreContext::isQvfsxPath(resolved->c_str())) return;

  std::shared_ptr<QvoListDirCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  // True also covers a failed cache run, which ends the call without asking the back end. Mount
  // points merged earlier then stay in _result, next to the failure in ctx.
  if (frame.cacheFirst(&QvoMetaOperation::listDirCall, prepared, &call, &outcome)) {
    if (call && outcome == Frame::RunOutcome::kOk) pathRewritePostHook(ctx, resolved, call->getResult(), false);
    return;
  }
  auto store = frame.backend(resolved);
  if (!store) return;
  call = frame.run(store, &QvoMetaOperation::listDirCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome != Frame::RunOutcome::kOk || !call || !call->getResult()) return;
  pathRewritePostHook(ctx, resolved, call->getResult(), false);
}

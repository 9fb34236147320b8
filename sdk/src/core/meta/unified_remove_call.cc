#include "core/meta/unified_remove_call.h"

#include "core/io/unified_io_context.h"
#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/common/unified_store_system.h"
#include "core/meta/unified_meta_call_frame.h"

namespace {

// The unified store's own metadata group (nested calls run through the unified store itself).
std::shared_ptr<QvoMetaOperation> unifiedMeta(const std::shared_ptr<UnifiedStoreSystem>& system) {
  if (!system) return nullptr;
  return std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(QvoMetaOperation::kFamily));
}

void failNoUnifiedGroup(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, "unified store offers no metadata operations");
}

}  // namespace

void UnifiedRemoveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  std::shared_ptr<UnifiedStoreSystem> system = unifiedCtx ? unifiedCtx->getUnifiedStoreSystem() : nullptr;

  const std::shared_ptr<std::string> callerPath = _options ? _options->getPath() : nullptr;
  auto resolved = frame.resolve(callerPath);
  if (!resolved) return;
  const bool cacheRoot = UnifiedStoreContext::isQvfsxRootPath(callerPath->c_str());

  // A cache-service root mapped onto another back end must be a directory there.
  if (cacheRoot && !UnifiedStoreContext::isQvfsxPath(resolved->c_str())) {
    auto group = unifiedMeta(system);
    if (!group) return failNoUnifiedGroup(ctx);
    auto statusOptions = group->getFileStatusOptions(ctx);
    statusOptions->setPath(callerPath);
    auto statusCall = group->getFileStatusCall(ctx, statusOptions);
    if (!statusCall || !ctx->isOk()) {
      if (ctx->isOk()) failNoUnifiedGroup(ctx);
      return;
    }
    system->perform(ctx, statusCall);
    auto status = statusCall->getResult();
    if (!ctx->isOk() || !status || !status->isDir()) {
      if (ctx->isOk()) ctx->setError(QvoStatusCode::INVALID_PATH, kInvalidRootMessage);
      return;
    }
  }

  std::shared_ptr<QvoAuthCredentialsProviderOptions> providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionRemove, &providerOptions)) return;
  auto copy = UnifiedMetaCallFrame::copyOptions(_options, resolved, providerOptions);

  std::shared_ptr<QvoRemoveCall> call;
  UnifiedMetaCallFrame::RunOutcome outcome;
  if (frame.cacheFirst(&QvoMetaOperation::removeCall, copy, &call, &outcome)) {
    if (call) _result = call->getResult();
    return;
  }
  auto store = frame.backend(resolved);
  if (!store) return;
  call = frame.run(store, &QvoMetaOperation::removeCall, copy, UnifiedMetaCallFrame::RunMode::kFinal, &outcome);
  if (!call) return;
  _result = call->getResult();  // the back end's answer whatever its status

  // The namespace keeps its root: create it again through the unified store's own mkdir.
  if (!cacheRoot || !ctx->isOk()) return;
  auto group = unifiedMeta(system);
  if (!group) return failNoUnifiedGroup(ctx);
  auto mkdirOptions = group->mkdirOptions(ctx);
  mkdirOptions->setPath(callerPath);
  mkdirOptions->setCreateParent(true);
  auto mkdirCall = group->mkdirCall(ctx, mkdirOptions);
  if (!mkdirCall || !ctx->isOk()) {
    if (ctx->isOk()) failNoUnifiedGroup(ctx);
    return;
  }
  system->perform(ctx, mkdirCall);
}

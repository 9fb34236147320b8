/*
 * Creates a symbolic link inside one store. Both paths are resolved first, then their roots are
 * compared, then the types of their back ends, and only after that does the permission hook run,
 * so a refused pair reaches neither cacheFirst nor run. Each step leaves its failure in the shared
 * context and ends the call.
 */
#include "core/meta/unified_create_symlink_call.h"

#include "core/common/unified_path_util.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedCreateSymlinkCall::checkSymlinkAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                        const std::shared_ptr<std::string>& target,
                                                        const std::shared_ptr<std::string>& link) {
  const std::string targetRoot = UnifiedMetaCallFrame::rootOf(target);
  const std::string linkRoot = UnifiedMetaCallFrame::rootOf(link);
  if (targetRoot != linkRoot) {
    ctx->setError(QvoStatusCode::SYMLINK_ACROSS_STORES,
                  "symlink across stores is not supported. src=" + unified_path::printable(targetRoot) +
                      ", dst=" + unified_path::printable(linkRoot));
  }
}

void UnifiedCreateSymlinkCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto target = frame.resolve(_options->getTarget());
  if (!target) return;
  auto link = frame.resolve(_options->getLink());
  if (!link) return;
  checkSymlinkAcrossStores(ctx, target, link);
  // The check returns nothing, so its verdict is read from the context.
  if (!ctx->isOk()) return;

  auto targetStore = frame.backend(target);
  if (!targetStore) return;
  const std::string targetType = Frame::storeTypeOf(targetStore);
  // The link's back end serves for the type comparison alone; the request itself goes to
  // targetStore.
  auto linkStore = frame.backend(link);
  if (!linkStore) return;
  if (Frame::storeTypeOf(linkStore) != targetType) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED,
                  "does not support rename across store systems from " + *link + " to " + *target);
    return;
  }

  Frame::ProviderOptionsPtr providerOptions;
  // The modify permission is asked for the link, the path that comes into being, not for the
  // target.
  if (!frame.preHook(link, unified_permission::kActionModify, &providerOptions)) return;
  // The resolved paths go into a copy, so _options keeps the caller's forms.
  auto prepared = std::make_shared<QvoCreateSymlinkOptions>(*_options);
  prepared->setLink(link);
  prepared->setTarget(target);
  prepared->setProviderOptions(providerOptions);

  std::shared_ptr<QvoCreateSymlinkCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (frame.cacheFirst(&QvoMetaOperation::createSymlinkCall, prepared, &call, &outcome)) {
    // Once cacheFirst returns true its answer is final, so the result is taken without a look at
    // outcome.
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(targetStore, &QvoMetaOperation::createSymlinkCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome == Frame::RunOutcome::kOk && call) _result = call->getResult();
}


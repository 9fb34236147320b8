#include "core/meta/unified_rename_call.h"

#include "core/io/unified_io_context.h"
#include "core/common/unified_path_util.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvcom_fast_url.h"

std::string UnifiedRenameCall::exactRootOf(const std::string& uri) {
  QvcomFastUrl url(uri);
  if (!url.isValid()) return std::string();
  std::string root = url.getScheme() + "://";
  if (!url.getUserInfo().empty()) root += url.getUserInfo() + "@";
  root += url.getHost();
  if (url.getPort() != -1) root += ":" + std::to_string(url.getPort());
  return root;
}

void UnifiedRenameCall::checkRenameAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                const std::string& oldPath, const std::string& newPath) {
  if (exactRootOf(oldPath) == exactRootOf(newPath)) return;
  // The message shows the roots with their user information masked.
  ctx->setError(QvoStatusCode::RENAME_ACROSS_STORES,
                "rename across stores is not supported. src=" + unified_path::printable(QvcomFastUrl(oldPath).getRoot()) +
                    ", dst=" + unified_path::printable(QvcomFastUrl(newPath).getRoot()));
}

void UnifiedRenameCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  if (!_options) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "options is NULL");
    return;
  }
  auto oldResolved = frame.resolve(_options->getOldPath());
  if (!oldResolved) return;
  auto newResolved = frame.resolve(_options->getNewPath());
  if (!newResolved) return;
  checkRenameAcrossStores(ctx, *oldResolved, *newResolved);
  if (!ctx->isOk()) return;

  std::shared_ptr<QvoAuthCredentialsProviderOptions> providerOptions;
  if (!frame.preHook(oldResolved, unified_permission::kActionRenameSource, &providerOptions)) return;
  // The destination lies under the source's root, so the source's credentials serve it.
  std::shared_ptr<QvoAuthCredentialsProviderOptions> destinationOptions;
  if (!frame.preHook(newResolved, unified_permission::kActionRenameDestination, &destinationOptions)) return;

  auto oldStore = frame.backend(oldResolved);
  if (!oldStore) return;
  auto newStore = frame.backend(newResolved);
  if (!newStore) return;
  if (UnifiedMetaCallFrame::storeTypeOf(oldStore) != UnifiedMetaCallFrame::storeTypeOf(newStore)) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "does not support rename across store systems from " +
                                                    unified_path::printable(*oldResolved) + " to " +
                                                    unified_path::printable(*newResolved));
    return;
  }

  auto copy = std::make_shared<QvoRenameOptions>(*_options);
  copy->setOldPath(oldResolved);
  copy->setNewPath(newResolved);
  copy->setProviderOptions(providerOptions);

  std::shared_ptr<QvoRenameCall> call;
  UnifiedMetaCallFrame::RunOutcome outcome;
  if (frame.cacheFirst(&QvoMetaOperation::renameCall, copy, &call, &outcome)) {
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(oldStore, &QvoMetaOperation::renameCall, copy, UnifiedMetaCallFrame::RunMode::kFinal, &outcome);
  if (call && ctx->isOk()) _result = call->getResult();
}

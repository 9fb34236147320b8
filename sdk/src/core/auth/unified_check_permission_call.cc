#include "core/auth/unified_check_permission_call.h"

#include "core/common/unified_store_context.h"
#include "core/io/unified_call_support.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"

void UnifiedCheckPermissionCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  unified_call::Entry entry(ctx);
  if (!entry.enter()) return;
  UnifiedStoreContext& context = *entry.context();
  std::shared_ptr<QvoStoreConfig> config = context.getConfig();

  std::shared_ptr<QvoPath> path = context.resolveUri(ctx, _options->getPath());
  if (!ctx->isOk()) return;
  if (path == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_PATH, "url is not valid");
    return;
  }
  std::shared_ptr<std::string> pathText = path->toString();

  auto method = context.getAuthMethod(ctx, config, pathText);
  auto endpoint = context.getProviderEndpoint(ctx, config, pathText);
  if (!UnifiedStoreContext::isCheckPermission(pathText, method, endpoint)) return;

  // The service is asked about what the path names, whatever its spelling.
  auto checked = std::make_shared<std::string>(UnifiedStoreContext::checkedPathOf(config, *pathText));
  auto copy = std::make_shared<QvoCheckPermissionOptions>(*_options);
  copy->setPath(checked);

  std::shared_ptr<QvoStore> auth = context.getTarvoAuthSystem(ctx, checked);
  if (!ctx->isOk()) return;
  if (auth == nullptr) {
    ctx->setError(QvoStatusCode::CREATE_SYSTEM_FAILED,
                  "create authorization system failed for path " + unified_call::printableUri(checked));
    return;
  }
  auto authCtx = UnifiedStoreContext::createRealHandleCtx(auth, nullptr);
  std::shared_ptr<QvoStore> store = unified_call::lockStoreOrAbort(authCtx);
  auto family = std::dynamic_pointer_cast<QvoAuthOperation>(store->getStoreOperation(QvoAuthOperation::kFamily));
  if (family == nullptr) {
    unified_call::refuseMissingFamily(ctx, "check permission");
    return;
  }
  std::shared_ptr<QvoCheckPermissionCall> call = family->checkPermissionCall(authCtx, copy);
  if (!unified_call::acceptBuilt(call != nullptr, authCtx, ctx, "check permission")) return;
  store->perform(authCtx, call);
  unified_call::awaitBackendRun(call);
  UnifiedStoreContext::copyHandleCtxError(authCtx, ctx);
  _result = call->getResult();
}

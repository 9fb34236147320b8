#include "core/io/unified_open_call.h"

#include <string>

#include "core/common/unified_permission.h"
#include "core/common/unified_store_context.h"
#include "core/io/unified_call_support.h"
#include "core/io/unified_io_context.h"
#include "core/io/unified_stream_support.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// Resolves the URI held under `key` and writes the resolved text back; false with the
// resolver's failure in ctx.
bool rewriteMagicKey(UnifiedStoreContext& context, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                     QvoOpenOptions& options, const char* key) {
  if (!options.contains(key)) return true;
  auto value = QvoStrUtil::toPtr(options.getString(key, ""));
  std::shared_ptr<QvoPath> resolved = context.resolveUri(ctx, value);
  if (!ctx->isOk() || resolved == nullptr) return false;
  options.setString(key, *resolved->toString());
  return true;
}

}  // namespace

void UnifiedOpenCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  unified_call::Entry entry(ctx);
  if (!entry.enter()) return;
  UnifiedStoreContext& context = *entry.context();

  std::shared_ptr<QvoPath> path = context.resolveUri(ctx, _options->getPath());
  if (!ctx->isOk() || path == nullptr) return;
  std::shared_ptr<std::string> pathText = path->toString();

  if (!rewriteMagicKey(context, ctx, *_options, kMagicRealPathKey)) return;
  if (!rewriteMagicKey(context, ctx, *_options, kMagicUriKey)) return;

  if (UnifiedStoreContext::isQvfsxRootPath(pathText->c_str())) {
    ctx->setError(QvoStatusCode::IS_DIRECTORY, "Cannot open filesystem root!");
    return;
  }

  const int32_t flags = _options->getFlags();
  auto providerOptions =
      context.checkPermissionPreHook(ctx, pathText, unified_permission::openActionType(flags));
  if (!ctx->isOk()) return;

  auto working = std::make_shared<QvoOpenOptions>(*_options);
  working->setPath(pathText);
  working->setProviderOptions(providerOptions);

  auto stream = std::make_shared<UnifiedIOContext>();
  stream->setRealPath(pathText);
  stream->setIsCreate((flags & unified_permission::kOpenNoCreateFlag) == 0);

  if (context.isXengineEnable()) {
    std::shared_ptr<QvoStore> cache = context.getFsxSystem();
    std::shared_ptr<QvoIOOperation> family;
    std::shared_ptr<QvoStoreHandleCtx> cacheCtx;
    std::shared_ptr<QvoStore> cacheStore;
    if (cache != nullptr) {
      cacheCtx = UnifiedStoreContext::createRealHandleCtx(cache, nullptr);
      cacheStore = unified_call::lockStoreOrAbort(cacheCtx);
      family = std::dynamic_pointer_cast<QvoIOOperation>(cacheStore->getStoreOperation(QvoIOOperation::kFamily));
    }
    if (family == nullptr) {
      // A cache client that failed to start offers no streams: the back end serves the open.
      LOG(WARNING) << "cache system offers no stream operations, open on the backend";
    } else {
      std::shared_ptr<QvoOpenCall> cacheCall = family->openCall(cacheCtx, working);
      if (cacheCall != nullptr && cacheCtx->isOk()) {
        cacheStore->perform(cacheCtx, cacheCall);
        unified_call::awaitBackendRun(cacheCall);
      }
      if (!cacheCtx->isOk() && cacheCtx->getErrCode() == QvoStatusCode::NO_CACHE_SET) {
        VLOG(99) << "Cache set not available, fall back to backend sdk";
      } else if (cacheCall == nullptr && cacheCtx->isOk()) {
        unified_call::refuseMissingFamily(ctx, "open");
        return;
      } else {
        UnifiedStoreContext::copyHandleCtxError(cacheCtx, ctx);
        // A failed open hands out no stream, as on the back end.
        if (!ctx->isOk()) return;
        stream->setRealStore(cacheStore);
        stream->setRealIOContext(cacheCall ? cacheCall->getResult() : nullptr);
        _result = stream;
        return;
      }
    }
  }

  std::shared_ptr<QvoStore> real = context.getOrCreateRealSystem(ctx, pathText);
  if (!ctx->isOk()) return;
  if (real == nullptr) {
    ctx->setError(QvoStatusCode::CREATE_SYSTEM_FAILED, "create real system failed for path " + unified_call::printableUri(pathText));
    return;
  }
  std::shared_ptr<QvoOpenCall> call = unified_stream::performOnStream<QvoOpenCall, QvoOpenOptions>(
      ctx, real, nullptr, &QvoIOOperation::openCall, working, "open");
  if (call == nullptr || !ctx->isOk()) return;
  stream->setRealStore(real);
  stream->setRealIOContext(call->getResult());
  // An open that may create the file may also have truncated it.
  if (stream->isCreate()) UnifiedIOContext::noteDataChanged(pathText);
  _result = stream;
}

void UnifiedOpenCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) { runCopyOnTask<UnifiedOpenCall>(ctx); }

void UnifiedOpenCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { joinTask(ctx); }

void UnifiedOpenCall::cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) { stopTask(ctx); }

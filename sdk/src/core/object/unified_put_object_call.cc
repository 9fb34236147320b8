// Put object and complete multipart upload: the object calls after which an object exists in its
// final form. After the back end, the cache system (when the cache engine is enabled) receives
// the same request with the same options copy, so that the distributed cache learns that the
// object is complete.
#include "core/common/unified_permission.h"
#include "core/io/unified_io_context.h"
#include "core/object/unified_object_calls.h"
#include "core/object/unified_object_run.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// Tells the cache system; its failure other than 1007 (no cache set) becomes the caller's status.
template <typename CallT, typename OptionsT>
void notifyCache(UnifiedObjectRun& run, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                 UnifiedObjectRun::Maker<CallT, OptionsT> maker, const std::shared_ptr<OptionsT>& prepared) {
  if (!run.context()->isXengineEnable()) return;
  std::shared_ptr<QvoStore> cache = run.context()->getFsxSystem();
  if (cache == nullptr) {
    LOG(WARNING) << "cache system not available, skip cache notification";
    return;
  }
  auto cacheRun = UnifiedObjectRun::runOnStore(cache, maker, prepared);
  if (!cacheRun.hasFamily) {
    // A cache client that failed to start has no object family: the back end's outcome stands.
    LOG(WARNING) << "cache system offers no object operations, skip cache notification";
    return;
  }
  const auto& cacheCtx = cacheRun.storeCtx;
  if (cacheRun.call == nullptr) LOG(WARNING) << QvoStrUtil::toPrint(cacheCtx->getErrMsg());
  if (cacheCtx->isOk() || cacheCtx->getErrCode() != QvoStatusCode::NO_CACHE_SET) {
    UnifiedStoreContext::copyHandleCtxError(cacheCtx, ctx);
  }
}

}  // namespace

void UnifiedPutObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedObjectRun run(ctx);
  std::shared_ptr<QvoPutObjectOptions> prepared;
  auto call = run.single<QvoPutObjectCall, QvoPutObjectOptions>(
      _options, unified_permission::kActionPutObject, true, &QvoObjectOperation::putObjectCall, "put object",
      &prepared);
  if (call == nullptr) return;
  UnifiedIOContext::noteDataChanged(run.lastPathText());
  if (!ctx->isOk()) return;
  _result = call->getResult();
  notifyCache<QvoPutObjectCall, QvoPutObjectOptions>(run, ctx, &QvoObjectOperation::putObjectCall, prepared);
}

void UnifiedCompleteMultipartUploadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedObjectRun run(ctx);
  std::shared_ptr<QvoCompleteMultipartUploadOptions> prepared;
  auto call = run.single<QvoCompleteMultipartUploadCall, QvoCompleteMultipartUploadOptions>(
      _options, unified_permission::kActionMultipartUpload, true, &QvoObjectOperation::completeMultipartUploadCall,
      "complete multipart upload", &prepared);
  if (call == nullptr) return;
  UnifiedIOContext::noteDataChanged(run.lastPathText());
  if (!ctx->isOk()) return;
  _result = call->getResult();
  notifyCache<QvoCompleteMultipartUploadCall, QvoCompleteMultipartUploadOptions>(
      run, ctx, &QvoObjectOperation::completeMultipartUploadCall, prepared);
}

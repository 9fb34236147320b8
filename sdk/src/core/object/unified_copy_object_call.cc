// Copy object and upload part copy: two paths, a source (the record's path) and a destination
// (the URI text in the record's object key). Both paths are resolved and checked by the
// permission pre-hook; the back end of the source path does the work, so the destination must be
// served by a store of the same kind at the same endpoint.
#include <string>

#include "core/common/unified_permission.h"
#include "core/io/unified_io_context.h"
#include "core/object/unified_object_calls.h"
#include "core/object/unified_object_run.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/vev2_glog.h"

namespace {

bool sameText(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) {
  const std::string empty;
  return (a ? *a : empty) == (b ? *b : empty);
}

std::string storeTypeOf(const std::shared_ptr<QvoStore>& store) {
  auto context = store ? store->getStoreContext() : nullptr;
  auto config = context ? context->getInitConfig() : nullptr;
  return config ? config->type() : std::string();
}

// The source's back end can reach the destination only when both lie at the same scheme,
// endpoint, port and user and are served by back ends of the same kind. Returns the source's
// back end, or null with the failure in ctx.
std::shared_ptr<QvoStore> sourceBackendFor(UnifiedObjectRun& run, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                           QvoPath& src, QvoPath& dst, const char* operation) {
  std::shared_ptr<QvoStore> srcStore = run.backend(src.toString());
  if (srcStore == nullptr) return nullptr;
  bool same = sameText(src.getScheme(), dst.getScheme()) && sameText(src.getEndpoint(), dst.getEndpoint()) &&
              src.getPort() == dst.getPort() && sameText(src.getUserInfo(), dst.getUserInfo());
  if (same) {
    std::shared_ptr<QvoStore> dstStore = run.backend(dst.toString());
    if (dstStore == nullptr) return nullptr;
    same = storeTypeOf(srcStore) == storeTypeOf(dstStore);
  }
  if (!same) {
    const std::string text = std::string("unified store not support ") + operation + " across store systems yet.";
    LOG(WARNING) << text;
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, text);
    return nullptr;
  }
  return srcStore;
}

template <typename CallT, typename OptionsT>
std::shared_ptr<CallT> runCopy(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<OptionsT>& options,
                               int8_t srcAction, int8_t dstAction, UnifiedObjectRun::Maker<CallT, OptionsT> maker,
                               const char* operation) {
  UnifiedObjectRun run(ctx);
  if (!run.enter()) return nullptr;
  std::shared_ptr<QvoPath> src = run.resolve(options->getPath());
  if (src == nullptr) return nullptr;
  std::shared_ptr<QvoPath> dst = run.resolve(options->getDstObjectKey());
  if (dst == nullptr) return nullptr;
  std::shared_ptr<std::string> srcText = src->toString();
  std::shared_ptr<std::string> dstText = dst->toString();
  UnifiedObjectRun::ProviderOptionsPtr providerOptions;
  if (!run.preHook(srcText, srcAction, &providerOptions)) return nullptr;
  if (!run.preHook(dstText, dstAction, nullptr)) return nullptr;

  auto copy = std::make_shared<OptionsT>(*options);
  copy->setSrcBucket(run.context()->servedBucketOfPath(srcText));
  copy->setSrcObjectKey(src->getObjectKey());
  copy->setDstBucket(run.context()->servedBucketOfPath(dstText));
  copy->setDstObjectKey(dst->getObjectKey());
  copy->setProviderOptions(providerOptions);

  if (sourceBackendFor(run, ctx, *src, *dst, operation) == nullptr) return nullptr;
  auto call = run.runOnBackend(srcText, maker, copy, operation);
  if (call != nullptr) UnifiedIOContext::noteDataChanged(dstText);
  return call;
}

}  // namespace

void UnifiedCopyObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto call = runCopy<QvoCopyObjectCall, QvoCopyObjectOptions>(
      ctx, _options, unified_permission::kActionGetObject, unified_permission::kActionPutObject,
      &QvoObjectOperation::copyObjectCall, "copy object");
  if (call != nullptr && ctx->isOk()) _result = call->getResult();
}

void UnifiedUploadPartCopyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto call = runCopy<QvoUploadPartCopyCall, QvoUploadPartCopyOptions>(
      ctx, _options, unified_permission::kActionMultipartUpload, unified_permission::kActionMultipartUpload,
      &QvoObjectOperation::uploadPartCopyCall, "upload part copy");
  if (call != nullptr && ctx->isOk()) _result = call->getResult();
}

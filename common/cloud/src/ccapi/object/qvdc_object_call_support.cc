/*
 * Prepares and guards the runs of the object calls. `setUp` comes first and gives a setup that
 * tests true only when it has HTTP options; the other functions that take a setup use its context
 * without a null check, so they need one that passed that test. The refusal helpers then compare
 * dialect or buckets, and record the error in that same context before a request is made.
 */
#include "ccapi/object/qvdc_object_call_support.h"

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_context.h"
#include "core/object/qvdc_object_constants.h"
#include "core/qvdc_url.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace qvdc_object {

bool CallSetup::isVendor() const { return http != nullptr && http->getObjectType() == QvdcObjectType::Vos; }

CallSetup setUp(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoOperationOptions>& options,
                bool ioTimeout) {
  CallSetup setup;
  // With no context there is nowhere to record an error, so the caller gets just the empty setup.
  if (ctx == nullptr) return setup;
  auto objectCtx = std::dynamic_pointer_cast<QvdcStoreHandleCtx>(ctx);
  std::shared_ptr<QvdcStoreContext> storeContext = objectCtx ? objectCtx->getQvdcStoreContext() : nullptr;
  // Covers two cases at once: a context of another store type, where the cast gives null, and an
  // object-store context that holds no store context.
  if (storeContext == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "object call needs the handle context of an object store");
    return setup;
  }
  setup.ctx = std::move(objectCtx);
  setup.http = storeContext->getObjectHttpOptions(options, ioTimeout);
  // An error already in the context is kept, and the general message is used only when the options
  // are null and no reason was recorded. The setup then has a context but still tests false.
  if (setup.http == nullptr && setup.ctx->isOk()) {
    setup.ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "Failed to build the http options of the object call");
  }
  return setup;
}

std::shared_ptr<QvdcUrl> resolvePath(const CallSetup& setup, const std::shared_ptr<std::string>& uri) {
  std::shared_ptr<QvdcStoreContext> storeContext = setup.ctx->getQvdcStoreContext();
  std::shared_ptr<QvoPath> path = storeContext->resolveUri(setup.ctx, uri);
  auto url = std::dynamic_pointer_cast<QvdcUrl>(path);
  if (!setup.ctx->isOk() || url == nullptr) {
    // A path may resolve without error and still not be a `QvdcUrl`; only then is the error set
    // here, so that an error from the resolver is not overwritten.
    if (setup.ctx->isOk()) setup.ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
    LOG(WARNING) << QvoStrUtil::toPrint(setup.ctx->getErrMsg());
    return nullptr;
  }
  return url;
}

void scanOptions(const QvoOptions& options, const std::function<bool(const std::string& key)>& known) {
  for (const auto& entry : options.getAll()) {
    // `known` does the work as a side effect, applying the key it recognises; its return value
    // only decides whether the key is logged.
    if (known(entry.first)) continue;
    VLOG(99) << "unknown options " << entry.first;
  }
}

const std::string& blockTokenHeader() { return *VOS_HDFS_BLOCK_TOKEN_KEY; }

bool refuseOtherDialect(const CallSetup& setup, const char* operation) {
  if (setup.isVendor()) return false;
  auto status = QvdcObjectStatus::newDefaultStatus();
  status->setErrCode(QvoStatusCode::NOT_SUPPORTED);
  status->setErrMsg(std::make_shared<std::string>(std::string("The path scheme should be vos, only vos support ") +
                                                  operation + "."));
  setup.ctx->setStatus(status);
  return true;
}

bool refuseAcrossBuckets(const CallSetup& setup, const QvoSharedString& srcBucket, const QvoSharedString& dstBucket) {
  if (QvoStrUtil::equals(srcBucket, dstBucket)) return false;
  setup.ctx->setError(QvoStatusCode::RENAME_ACROSS_STORES,
                      "rename srcBucket and dstBucket should be same, , srcBucket: " +
                          QvoStrUtil::toStrAllowingEmtpy(srcBucket) +
                          ", dstBucket: " + QvoStrUtil::toStrAllowingEmtpy(dstBucket));
  return true;
}

}  // namespace qvdc_object

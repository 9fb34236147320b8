/*
 * Copies one path to another within a single bucket by handing the work to QvdcCopyPathCall. Both
 * paths are resolved and a pair in different buckets is refused, then the copy runs with the batch
 * size from the options and the list type from the store context. Each early return leaves the
 * result false; the outcome of the copy itself is read from the handle context.
 */
#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/io/qvdc_stream_calls.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/meta/call/qvdc_copy_path_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void QvdcCopyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Reset first, so a call that is executed again cannot keep an earlier true through one of the
  // early returns.
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> src = qvdc_object::resolvePath(setup, _options->getOldPath());
  if (src == nullptr) return;
  std::shared_ptr<QvdcUrl> dst = qvdc_object::resolvePath(setup, _options->getNewPath());
  if (dst == nullptr) return;
  const QvoSharedString srcKey = src->getObjectKey();
  const QvoSharedString srcBucket = src->getBucket();
  const QvoSharedString dstKey = dst->getObjectKey();
  const QvoSharedString dstBucket = dst->getBucket();
  const int32_t batchSize = _options->getBatchSize();
  const int32_t listType = setup.ctx->getQvdcStoreContext()->getListType();
  VLOG(3) << "Copy srcPath " << QvoStrUtil::toPrint(srcKey) << " in srcBucket " << QvoStrUtil::toPrint(srcBucket)
          << " to dstPath " << QvoStrUtil::toPrint(dstKey) << " in dstBucket " << QvoStrUtil::toPrint(dstBucket)
          << " batchSize " << batchSize << " listType " << listType;
  // Only the source bucket is passed on below, so a different destination bucket would otherwise
  // be lost.
  if (qvdc_object::refuseAcrossBuckets(setup, srcBucket, dstBucket)) return;
  // Started after the checks, so the logged duration covers the copy alone.
  CommonTimer timer;
  QvdcCopyPathCall call(setup.http);
  call.setBucket(srcBucket);
  call.setSrcPath(srcKey);
  call.setDstPath(dstKey);
  call.setBatchSize(batchSize);
  call.setListType(listType);
  // A copy: the source stays in place.
  call.setCleanSrc(false);
  // The outcome is taken from the context, hence the isOk() test that follows.
  call.execute(setup.ctx);
  if (setup.ctx->isOk()) {
    _result = true;
    VLOG(3) << "Successfully copy srcPath " << QvoStrUtil::toPrint(srcKey) << " in srcBucket "
            << QvoStrUtil::toPrint(srcBucket) << " to dstPath " << QvoStrUtil::toPrint(dstKey) << " in dstBucket "
            << QvoStrUtil::toPrint(dstBucket) << " batchSize " << batchSize << " dur " << timer.elapsed2();
    return;
  }
  VLOG(2) << "Failed copy srcPath " << QvoStrUtil::toPrint(srcKey) << " in srcBucket " << QvoStrUtil::toPrint(srcBucket)
          << " to dstPath " << QvoStrUtil::toPrint(dstKey) << " in dstBucket " << QvoStrUtil::toPrint(dstBucket)
          << " batchSize " << batchSize << ", errorCode: " << setup.ctx->getErrCode()
          << ", errorMessage: " << QvoStrUtil::toPrint(setup.ctx->getErrMsg());
}

#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"
#include "runtime/coro/sync_await.h"

using namespace qvdc_call;

QvdcUploadPartInnerCall::QvdcUploadPartInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosUploadPartRequest, QvdcVosUploadPartResponse, QvdcS3UploadPartRequest, QvdcS3UploadPartResponse>(
      QvdcObjectOperationType::UploadPart);
}

QvdcUploadPartInnerCall::~QvdcUploadPartInnerCall() = default;

void QvdcUploadPartInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcUploadPartInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) { qvrt::coro::syncAwait(lazyExecute(ctx)); }

qvrt::coro::Lazy<void> QvdcUploadPartInnerCall::lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), uploadId = _request->getUploadId();
  int32_t partNum = _request->getPartNum();
  uint64_t bytes = _request->isBodyWithLocalFile() ? static_cast<uint64_t>(_request->getBodySizeWithLocalFile())
                                                   : _request->getBodyView().size();
  auto what = [&] {
    return cat("UploadPart object ", p(key), " from bucket ", p(bucket), " uploadId ", p(uploadId), " partNum ", partNum);
  };
  SyncRun run;
  run.precheck = [&] {
    if (!QvoStrUtil::isEmpty(uploadId)) return true;
    ctx->setError(QvoStatusCode::INVALID_VALUE, "upload part without upload id");
    return false;
  };
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.beforeRead = [&](const QvoSharedString& requestId) {
    qosBlock(*_response, requestId, bucket, [&] { return "Qos to " + what(); });
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) {
    count(1, "tarvosdk_uploadPart_count", 1);
    count(1, "tarvosdk_upload_bytes", static_cast<int64_t>(bytes));
    latency(2, "tarvosdk_uploadPart_latency", timer);
    countBucket(2, "tarvosdk_bucket_uploadPart_count", bucket, 1);
    latencyBucket(2, "tarvosdk_bucket_uploadPart_latency", bucket, timer);
  };
  co_await runAsync(*this, ctx, _request, _response, run);
}

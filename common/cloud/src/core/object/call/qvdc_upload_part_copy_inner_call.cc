#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcUploadPartCopyInnerCall::QvdcUploadPartCopyInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosUploadPartCopyRequest, QvdcVosUploadPartCopyResponse, QvdcS3UploadPartCopyRequest,
               QvdcS3UploadPartCopyResponse>(QvdcObjectOperationType::UploadPartCopy);
}

QvdcUploadPartCopyInnerCall::~QvdcUploadPartCopyInnerCall() = default;

void QvdcUploadPartCopyInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString srcBucket = _request->getSrcBucket(), dstBucket = _request->getDstBucket();
  QvoSharedString srcKey = _request->getSrcObject(), dstKey = _request->getDstObject(), uploadId = _request->getUploadId();
  int32_t partNum = _request->getPartNumber();
  auto range = _request->getRange();
  auto what = [&] {
    return cat(p(srcBucket), "#", p(srcKey), " to ", p(dstBucket), "#", p(dstKey), " uploadId ", p(uploadId), " partNum ",
               partNum, " range ", range.first, "~", range.second);
  };
  SyncRun run;
  run.precheck = [&] {
    if (!QvoStrUtil::isEmpty(uploadId)) return true;
    ctx->setError(QvoStatusCode::INVALID_VALUE, "upload part copy without upload id");
    return false;
  };
  run.start = [&] { return "UploadPartCopy object " + what(); };
  run.success = [&] { return "Successfully UploadPartCopy object " + what(); };
  run.failure = [&] { return "Failed to UploadPartCopy object " + what(); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

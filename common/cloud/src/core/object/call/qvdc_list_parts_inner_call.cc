#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcListPartsInnerCall::QvdcListPartsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosListPartsRequest, QvdcVosListPartsResponse, QvdcS3ListPartsRequest, QvdcS3ListPartsResponse>(
      QvdcObjectOperationType::ListParts);
}

QvdcListPartsInnerCall::~QvdcListPartsInnerCall() = default;

void QvdcListPartsInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcListPartsInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), uploadId = _request->getUploadId();
  int32_t marker = _request->getPartNumMarker();
  auto what = [&] { return cat("ListParts with uploadId ", p(uploadId), " in bucket ", p(bucket), " for object ", p(key)); };
  SyncRun run;
  run.precheck = [&] {
    if (!QvoStrUtil::isEmpty(uploadId)) return true;
    ctx->setError(QvoStatusCode::INVALID_VALUE, "list parts without upload id");
    return false;
  };
  run.start = [&] {
    return cat("ListParts object ", p(key), " from bucket ", p(bucket), " uploadId ", p(uploadId), " partNumMarker ", marker);
  };
  run.success = [&] {
    const auto& parts = _response->getPartList();
    return "Successfully " + what() + cat(" resultSize ", parts ? parts->size() : 0);
  };
  run.failure = [&] { return "Failed to " + what(); };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcListMultipartUploadsInnerCall::QvdcListMultipartUploadsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosListMultipartUploadsRequest, QvdcVosListMultipartUploadsResponse, QvdcS3ListMultipartUploadsRequest,
               QvdcS3ListMultipartUploadsResponse>(QvdcObjectOperationType::ListMultipartUploads);
}

QvdcListMultipartUploadsInnerCall::~QvdcListMultipartUploadsInnerCall() = default;

void QvdcListMultipartUploadsInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcListMultipartUploadsInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket(), prefix = _request->getPrefix();
  SyncRun run;
  run.start = [&] { return cat("ListMultipartUploads with prefix ", p(prefix), " from bucket ", p(bucket)); };
  run.success = [&] {
    const auto& uploads = _response->getUploadList();
    return cat("Successfully ListMultipartUploads with prefix ", p(prefix), " in bucket ", p(bucket), " resultSize ",
               uploads ? uploads->size() : 0);
  };
  run.failure = [&] { return cat("Failed to ListMultipartUploads with prefix ", p(prefix), " in bucket ", p(bucket)); };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

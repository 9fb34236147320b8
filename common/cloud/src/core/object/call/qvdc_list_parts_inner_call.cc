#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

namespace {

// A truncated page that hands back the markers it was asked for would be read again and again.
void noProgress(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const char* what) {
  ctx->setErrCode(QvoStatusCode::IO_ERROR);
  ctx->setErrMsg(QvoStrUtil::toPtr(std::string(what) + ": truncated page without progress"));
}

bool sameText(const QvoSharedString& a, const QvoSharedString& b) {
  return QvoStrUtil::isEmpty(a) ? QvoStrUtil::isEmpty(b) : (b && *a == *b);
}

}  // namespace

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
    // Part numbers grow: the next page starts after a larger one.
    if (_response->getStatus()->getErrCode() == 0 && _response->isTruncated() &&
        _response->getNextPartNumberMarker() <= marker)
      noProgress(ctx, "ListParts");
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
  QvoSharedString keyMarker = _request->getKeyMarker(), uploadIdMarker = _request->getUploadIdMarker();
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
    if (_response->getStatus()->getErrCode() == 0 && _response->isTruncated() &&
        sameText(_response->getNextKeyMarker(), keyMarker) &&
        sameText(_response->getNextUploadIdMarker(), uploadIdMarker))
      noProgress(ctx, "ListMultipartUploads");
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

/*
 * Covers the life of a multipart upload: one call opens it and obtains the upload id, one joins
 * the uploaded parts into the object, and one gives the upload up. The id from the first call's
 * response must be set on the request of either of the others. Each execute builds a SyncRun of
 * lambdas over its locals and passes it to runSync, with ctx carrying the outcome.
 */
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"

#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcInitiateMultipartUploadInnerCall::QvdcInitiateMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosInitiateMultipartUploadRequest, QvdcVosInitiateMultipartUploadResponse,
               QvdcS3CreateMultipartUploadRequest, QvdcS3CreateMultipartUploadResponse>(
      QvdcObjectOperationType::InitiateMultipartUpload);
}

QvdcInitiateMultipartUploadInnerCall::~QvdcInitiateMultipartUploadInnerCall() = default;

// Like the other optional setters here, ignores an empty value, so the request keeps what it had.
void QvdcInitiateMultipartUploadInnerCall::setChecksum(QvoSharedString checksum) {
  if (!QvoStrUtil::isEmpty(checksum)) _request->setChecksum(checksum);
}
void QvdcInitiateMultipartUploadInnerCall::setStorageClass(QvoSharedString storageClass) {
  if (!QvoStrUtil::isEmpty(storageClass)) _request->setStorageClass(storageClass);
}
void QvdcInitiateMultipartUploadInnerCall::setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
  if (metaInfo) _request->setMetaInfo(metaInfo);
}
void QvdcInitiateMultipartUploadInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcInitiateMultipartUploadInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  auto what = [&] { return cat("InitiateMultipartUpload object ", p(key), " from bucket ", p(bucket)); };
  SyncRun run;
  run.start = what;
  // The upload id comes from the reply's body, so this text is complete only once the read step
  // has parsed it.
  run.success = [&] { return "Successfully " + what() + cat(" uploadId ", p(_response->getUploadId())); };
  run.failure = [&] { return "Failed to " + what(); };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcCompleteMultipartUploadInnerCall::QvdcCompleteMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosCompleteMultipartUploadRequest, QvdcVosCompleteMultipartUploadResponse,
               QvdcS3CompleteMultipartUploadRequest, QvdcS3CompleteMultipartUploadResponse>(
      QvdcObjectOperationType::CompleteMultipartUpload);
}

QvdcCompleteMultipartUploadInnerCall::~QvdcCompleteMultipartUploadInnerCall() = default;

// The list is kept here as well as in the request, because execute computes the expected ETag from
// it. Call this before execute, whose prepare step dereferences _parts.
void QvdcCompleteMultipartUploadInnerCall::setParts(QvoObjectPartInfoListPtr parts) {
  _parts = parts;
  _request->setParts(parts);
}
void QvdcCompleteMultipartUploadInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcCompleteMultipartUploadInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), uploadId = _request->getUploadId();
  auto what = [&] {
    return cat("CompleteMultipartUpload object ", p(key), " from bucket ", p(bucket), " uploadId ", p(uploadId));
  };
  SyncRun run;
  run.start = [&] { return cat("CompleteMultipartUpload object ", p(key), " from bucket ", p(bucket)); };
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  // The reconciler is set up before the request goes out, since it must be in place when a reply
  // gets lost: repeating a completion that already took effect would meet an upload id the store
  // no longer knows.
  run.prepare = [&] {
    _request->prepareRequest(ctx);
    if (!ctx->isOk()) return false;
    // A lost reply of a completion that went through: the object with the parts' ETag is success.
    std::vector<std::string> etags;
    // A part without an ETag still takes its place as an empty string, so the list keeps the
    // number and order of the parts.
    for (const auto& part : *_parts) etags.push_back(part->getPartEtag() ? *part->getPartEtag() : std::string());
    std::string etag = QvdcObjectHttpBaseCall::multipartEtag(etags);
    // With no ETag computed there is nothing to recognise the finished object by, so no reconciler
    // is set and a lost reply stays a failure.
    if (!etag.empty()) setReconciler(objectHolds(bucket, _key, etag, -1));
    return true;
  };
  run.read = [&] {
    if (isReconciled()) return true;  // the probe's headers only; no body to read
    _response->parseXml(_response->getHeaders());
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcAbortMultipartUploadInnerCall::QvdcAbortMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosAbortMultipartUploadRequest, QvdcVosAbortMultipartUploadResponse, QvdcS3AbortMultipartUploadRequest,
               QvdcS3AbortMultipartUploadResponse>(QvdcObjectOperationType::AbortMultipartUpload);
}

QvdcAbortMultipartUploadInnerCall::~QvdcAbortMultipartUploadInnerCall() = default;

void QvdcAbortMultipartUploadInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), uploadId = _request->getUploadId();
  auto what = [&] { return cat("AbortMultipartUpload object ", p(key), " from bucket ", p(bucket)); };
  SyncRun run;
  // In the S3 protocol an abort is a DELETE on the key with the upload id in the query. Without
  // the id the same request would delete the object itself, so an empty one is refused with
  // INVALID_VALUE before anything is sent.
  run.precheck = [&] {
    if (!QvoStrUtil::isEmpty(uploadId)) return true;
    ctx->setError(QvoStatusCode::INVALID_VALUE, "abort multipart upload without upload id");
    return false;
  };
  run.start = what;
  run.success = [&] { return "Successfully " + what() + cat(" uploadId ", p(uploadId)); };
  run.failure = [&] { return "Failed to " + what() + cat(" uploadId ", p(uploadId)); };
  // There is no read step: nothing from the reply of an abort is needed beyond its status.
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

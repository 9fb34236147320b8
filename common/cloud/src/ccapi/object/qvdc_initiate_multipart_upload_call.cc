// The multipart upload calls: initiate, upload part (a coroutine), upload part copy, complete and
// abort. Each run sends one request; the upload id links the calls of one upload.
#include <string>

#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/qvo_status.h"
#include "runtime/coro/sync_await.h"

namespace {

// Initiate and complete have separate keys, so a flag given under one name has no effect on the
// other call.
constexpr const char* kInitForbidOverwriteKey = "QVO_INIT_MPU_OPTS_FORBID_OVERWRITE";
constexpr const char* kCompleteForbidOverwriteKey = "QVO_COMPLETE_MPU_OPTS_FORBID_OVERWRITE";

// The call's forbid-overwrite flag: the record's, replaced by the per-call key when present.
bool forbidOverwriteOf(const QvoOptions& options, bool recorded, const char* key) {
  // The record's flag stands unless the key turns up: true with no key stays true, and true with a
  // key set to false becomes false.
  bool flag = recorded;
  qvdc_object::scanOptions(options, [&](const std::string& k) {
    // `k` is a std::string, so this compares the text and not the address of `key`. False tells
    // the scan that the option was not taken here.
    if (k != key) return false;
    flag = options.getBool(k, false);
    return true;
  });
  return flag;
}

}  // namespace

// Opens an upload and returns the id that the later part, complete and abort calls have to carry.
// Checksum, storage class and file metadata are given here, and the other calls of the upload do
// not send them.
void QvdcInitiateMultipartUploadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  const bool forbidOverwrite =
      forbidOverwriteOf(*_options, _options->isForbidOverwrite(), kInitForbidOverwriteKey);

  auto call = std::make_shared<QvdcInitiateMultipartUploadInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setChecksum(_options->getChecksum());
  call->setStorageClass(_options->getStorageClass());
  call->setMetaInfo(_options->getMetaInfo());
  call->setEncodingType(_options->getEncodingType());
  call->setForbidOverwrite(forbidOverwrite);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  // Bucket and key are repeated from the options; only the upload id comes from the response.
  auto result = std::make_shared<QvoInitiateMultipartUploadResult>();
  result->setBucket(bucket);
  result->setKey(key);
  result->setUploadId(call->getResponse()->getUploadId());
  _result = std::move(result);
}

// Blocking form of the coroutine below: it waits in this thread until the part is sent and
// `_result` is set.
void QvdcUploadPartCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) { qvrt::coro::syncAwait(lazyExecute(ctx)); }

// Sends one part, from caller memory or from a stretch of a local file. Parts are told apart by
// upload id and part number alone, and no state is shared with other part calls through this
// method. This call object must outlive the coroutine, which stores `_result` after it resumes.
qvrt::coro::Lazy<void> QvdcUploadPartCall::lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, true);
  if (!setup) {
    _result = nullptr;
    co_return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  // Only a view: the bytes must stay alive and unchanged until the request has been awaited.
  std::string_view body = _options->getBodyView();
  const bool fromFile = _options->isBodyWithLocalFile();
  const int32_t partNumber = _options->getPartNumber();
  QvoSharedString uploadId = _options->getUploadId();
  QvoSharedString encodingType = _options->getEncodingType();

  auto call = std::make_shared<QvdcUploadPartInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setUploadId(uploadId);
  call->setPartNum(partNumber);
  // The offset and size let several part calls send different stretches of the same file. The body
  // view is not used in this case.
  if (fromFile) {
    call->setBodyWithLocalFile(_options->getBodyWithLocalFile(), _options->getBodySizeWithLocalFile(),
                               _options->getOffsetWithLocalFile());
  } else {
    call->setBodyView(body);
  }
  // Set only when there is a value, so an empty one leaves the request's own default in place.
  if (!QvoStrUtil::isEmpty(encodingType)) call->setEncodingType(encodingType);
  qvdc_object::passBlockToken(setup, *call, _options->getBlockToken());
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  co_await call->lazyExecute(objectCtx);
  if (!objectCtx->isOk()) {
    _result = nullptr;
    co_return;
  }
  // A caller has to keep this etag with its part number, because completing a multipart upload
  // needs the list of both.
  auto result = std::make_shared<QvoUploadPartResult>();
  result->setEtag(call->getResponse()->getEtag());
  result->setChecksumCrc64(call->getResponse()->getChecksumCrc64());
  _result = std::move(result);
}

// Fills one part from an existing object, so its data does not pass through this client. The range
// is checked before a request is built, and a bad one fails with an error in the context and a
// null result.
void QvdcUploadPartCopyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString dstKey = _options->getDstObjectKey();
  QvoSharedString dstBucket = _options->getDstBucket();
  QvoSharedString srcKey = _options->getSrcObjectKey();
  QvoSharedString srcBucket = _options->getSrcBucket();
  const int32_t partNumber = _options->getPartNumber();
  QvoSharedString uploadId = _options->getUploadId();
  // The record keeps a range as start and length; the request names the first and last byte.
  const int64_t start = _options->getRange().first;
  const int64_t length = _options->getRange().second;
  // Checked only when a range was given, since a missing one is a valid wish for the whole source.
  // With start 100 and length 0 the last byte would come out as 99, before the first.
  if (_options->hasRange() && length <= 0) {
    // An empty or reversed range would copy the whole source instead of nothing.
    setup.ctx->setError(QvoStatusCode::INVALID_VALUE, "upload part copy range is empty: start " +
                                                          std::to_string(start) + ", length " + std::to_string(length));
    _result = nullptr;
    return;
  }

  auto call = std::make_shared<QvdcUploadPartCopyInnerCall>(setup.http);
  call->setSrcBucket(srcBucket);
  call->setSrcObject(srcKey);
  call->setDstBucket(dstBucket);
  call->setDstObject(dstKey);
  call->setUploadId(uploadId);
  call->setPartNum(partNumber);
  // Both ends are inclusive, hence the minus one: start 100 and length 50 give bytes 100 to 149.
  // Without a range nothing is set, and the whole source is copied.
  if (_options->hasRange()) call->setRange(start, start + length - 1);
  // The version id and the four conditions are independent of each other. Each is set only when it
  // has a value, so an absent condition never goes out as an empty one.
  if (!QvoStrUtil::isEmpty(_options->getVersionId())) call->setVersionId(_options->getVersionId());
  if (!QvoStrUtil::isEmpty(_options->getEtagIfMatch())) call->setMatch(_options->getEtagIfMatch());
  if (!QvoStrUtil::isEmpty(_options->getEtagIfNoneMatch())) call->setNoneMatch(_options->getEtagIfNoneMatch());
  if (!QvoStrUtil::isEmpty(_options->getGmtIfModifiedSince())) call->setModifiedSince(_options->getGmtIfModifiedSince());
  if (!QvoStrUtil::isEmpty(_options->getGmtIfUnmodifiedSince())) {
    call->setUnmodifiedSince(_options->getGmtIfUnmodifiedSince());
  }
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  auto result = std::make_shared<QvoUploadPartCopyResult>();
  result->setEtag(call->getResponse()->getEtag());
  result->setLastModifyTime(call->getResponse()->getLastModifyTime());
  _result = std::move(result);
}

// Joins the uploaded parts into the final object. The upload id must be the one that initiate
// returned, and the parts are passed in the order and form the options hold them: nothing here
// sorts or checks them.
void QvdcCompleteMultipartUploadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) {
    _result = nullptr;
    return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  // The flag is settled anew for this call from its own options and key; what was given to
  // initiate is not looked up.
  const bool forbidOverwrite =
      forbidOverwriteOf(*_options, _options->isForbidOverwrite(), kCompleteForbidOverwriteKey);

  auto call = std::make_shared<QvdcCompleteMultipartUploadInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  call->setUploadId(_options->getUploadId());
  call->setParts(_options->getParts());
  call->setEncodingType(_options->getEncodingType());
  call->setForbidOverwrite(forbidOverwrite);
  call->execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    _result = nullptr;
    return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoCompleteMultipartUploadResult>();
  // Bucket and key are taken from the response here, unlike in initiate, which repeats the
  // caller's own values.
  result->setBucket(response->getBucket());
  result->setKey(response->getObject());
  result->setLocation(response->getLocation());
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setChecksumCrc64(response->getChecksumCrc64());
  _result = std::move(result);
}

// Gives up an upload by its id. The result is a plain flag, set to false first so that a failed
// setup needs no further handling.
void QvdcAbortMultipartUploadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  auto call = std::make_shared<QvdcAbortMultipartUploadInnerCall>(setup.http);
  call->setBucket(_options->getBucket());
  call->setObject(_options->getObjectKey());
  call->setUploadId(_options->getUploadId());
  call->execute(setup.ctx);
  // No response is read; the state of the context after the request is the whole answer.
  _result = setup.ctx->isOk();
}

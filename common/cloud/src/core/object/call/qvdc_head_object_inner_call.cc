/*
 * Asks for an object's headers without its body, which serves existence checks and the metadata
 * lookup of other calls. Execute fills a SyncRun for runSync, and its remap step turns the store's
 * 404 into a status callers can act on.
 */
#include "core/object/call/qvdc_head_object_inner_call.h"

#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcHeadObjectInnerCall::QvdcHeadObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosHeadObjectRequest, QvdcVosHeadObjectResponse, QvdcS3HeadObjectRequest, QvdcS3HeadObjectResponse>(
      QvdcObjectOperationType::HeadObject);
}

QvdcHeadObjectInnerCall::~QvdcHeadObjectInnerCall() = default;

void QvdcHeadObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  SyncRun run;
  // The three log lines share one level here, so they are raised or silenced together.
  run.startLevel = run.successLevel = run.failureLevel = 3;
  run.start = [&] { return cat("HeadObject ", p(key), " from bucket ", p(bucket)); };
  run.success = [&] { return cat("Successfully HeadObject ", p(key), " from bucket ", p(bucket)); };
  run.failure = [&] { return cat("Failed to HeadObject ", p(key), " from bucket ", p(bucket)); };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) {
    count(1, "tarvosdk_headObject_count", 1);
    latency(2, "tarvosdk_headObject_latency", timer);
  };
  // Codes other than 6404 pass unchanged. "InvalidTargetType" alone gives TOO_MANY_SYMLINKS; if
  // the text also holds "NoSuchKey" or "SymlinkTargetNotExist", the answer is NOT_FOUND.
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>& message) {
    if (code != 6404) return;
    // A 404 is "not found" whatever its text, also an empty one (a HEAD reply has no body), so
    // existence checks work; a link whose target is a link or a directory is 4134.
    ctx->setErrCode(QvoStrUtil::contains(message, "InvalidTargetType") &&
                            !QvoStrUtil::contains(message, "NoSuchKey") &&
                            !QvoStrUtil::contains(message, "SymlinkTargetNotExist")
                        ? QvoStatusCode::TOO_MANY_SYMLINKS
                        : QvoStatusCode::NOT_FOUND);
    // Both outcomes get this same lead text, so tell them apart by code, not by message.
    ctx->setErrMsg(prefixed("NoSuchKey. The specified key does not exist.", message));
  };
  runSync(*this, ctx, _request, _response, run);
}

#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcVosGetObjectMetaCall::QvdcVosGetObjectMetaCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::GetObjectMeta);
}

QvdcVosGetObjectMetaCall::~QvdcVosGetObjectMetaCall() = default;

void QvdcVosGetObjectMetaCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  SyncRun run;
  run.startLevel = run.successLevel = run.failureLevel = 3;
  run.start = [&] { return cat("GetObjectMeta object ", p(key), " from bucket ", p(bucket)); };
  run.success = [&] { return cat("Successfully GetObjectMeta object ", p(key), " from bucket ", p(bucket)); };
  run.failure = [&] { return cat("Failed to GetObjectMeta object ", p(key), " from bucket ", p(bucket)); };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) {
    count(1, "tarvosdk_getObjectMeta_count", 1);
    latency(2, "tarvosdk_getObjectMeta_latency", timer);
  };
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>& message) {
    if (code == 6404) {
      ctx->setErrCode(QvoStatusCode::NOT_FOUND);
      ctx->setErrMsg(prefixed("NoSuchKey. The specified key does not exist.", message));
    } else if (code == 6400) {
      ctx->setErrMsg(prefixed("Original ErrorCode is 400.", message));
    }
  };
  runSync(*this, ctx, _request, _response, run);
}

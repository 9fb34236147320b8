#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_append_object_call.h"

using namespace qvdc_call;

QvdcVosPutSymlinkCall::QvdcVosPutSymlinkCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::PutSymlink);
}

QvdcVosPutSymlinkCall::~QvdcVosPutSymlinkCall() = default;

void QvdcVosPutSymlinkCall::setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
  if (metaInfo) _request->setMetaInfo(metaInfo);
}

void QvdcVosPutSymlinkCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), target = _request->getTarget();
  auto what = [&] { return cat("VosPutSymlink object ", p(key), " from bucket ", p(bucket), " to target object ", p(target)); };
  SyncRun run;
  run.start = [&] { return cat("VosPutSymlink ", p(key), " to bucket ", p(bucket)); };
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>& message) {
    if (code != 6409) return;
    if (QvoStrUtil::contains(message, "FileAlreadyExists")) ctx->setErrCode(QvoStatusCode::ALREADY_EXISTS);
    ctx->setErrMsg(prefixed("Original ErrorCode is 409. ", message));
  };
  runSync(*this, ctx, _request, _response, run);
}

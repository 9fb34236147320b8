#include "core/object/call/qvdc_vos_object_tagging_call.h"

#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

namespace {

void taggingRemap(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, int32_t code) {
  if (code == 6404) ctx->setErrCode(QvoStatusCode::NOT_FOUND);
}

template <typename Call>
SyncRun taggingRun(const char* word, const QvoSharedString& key, const QvoSharedString& bucket,
                   const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  SyncRun run;
  std::string phrase = cat(word, " ", p(key), " to bucket ", p(bucket));
  run.start = [phrase] { return phrase; };
  run.success = [phrase] { return "Successfully " + phrase; };
  run.failure = [phrase] { return "Failed to " + phrase; };
  run.remap = [ctx](int32_t code, const std::shared_ptr<std::string>&) { taggingRemap(ctx, code); };
  return run;
}

}  // namespace

QvdcVosPutObjectTaggingCall::QvdcVosPutObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::PutObjectTagging);
}
QvdcVosPutObjectTaggingCall::~QvdcVosPutObjectTaggingCall() = default;

void QvdcVosPutObjectTaggingCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  SyncRun run = taggingRun<QvdcVosPutObjectTaggingCall>("VosPutObjectTagging", _request->getObject(), _request->getBucket(), ctx);
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcVosGetObjectTaggingCall::QvdcVosGetObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::GetObjectTagging);
}
QvdcVosGetObjectTaggingCall::~QvdcVosGetObjectTaggingCall() = default;

void QvdcVosGetObjectTaggingCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  SyncRun run = taggingRun<QvdcVosGetObjectTaggingCall>("VosGetObjectTagging", _request->getObject(), _request->getBucket(), ctx);
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcVosDeleteObjectTaggingCall::QvdcVosDeleteObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::DeleteObjectTagging);
}
QvdcVosDeleteObjectTaggingCall::~QvdcVosDeleteObjectTaggingCall() = default;

void QvdcVosDeleteObjectTaggingCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  SyncRun run = taggingRun<QvdcVosDeleteObjectTaggingCall>("VosDeleteObjectTagging", _request->getObject(),
                                                           _request->getBucket(), ctx);
  runSync(*this, ctx, _request, _response, run);
}

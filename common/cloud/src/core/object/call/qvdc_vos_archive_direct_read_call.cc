#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"

using namespace qvdc_call;

QvdcVosPutArchiveDirectReadCall::QvdcVosPutArchiveDirectReadCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::PutArchiveDirectRead);
}
QvdcVosPutArchiveDirectReadCall::~QvdcVosPutArchiveDirectReadCall() = default;

void QvdcVosPutArchiveDirectReadCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket();
  int flag = _request->getArchiveDirectRead() ? 1 : 0;
  SyncRun run;
  run.start = [&] { return cat("PutArchiveDirectRead to bucket ", p(bucket), " with ", flag); };
  run.success = [&] { return cat("Successfully putArchiveDirectRead ", " to bucket ", p(bucket), " with ", flag); };
  run.failure = [&] { return cat("Failed to putArchiveDirectRead ", " from bucket ", p(bucket)); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcVosGetArchiveDirectReadCall::QvdcVosGetArchiveDirectReadCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::GetArchiveDirectRead);
}
QvdcVosGetArchiveDirectReadCall::~QvdcVosGetArchiveDirectReadCall() = default;

void QvdcVosGetArchiveDirectReadCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket();
  SyncRun run;
  run.start = [&] { return cat("GetArchiveDirectRead to bucket ", p(bucket)); };
  run.success = [&] {
    return cat("Successfully getArchiveDirectRead ", " to bucket ", p(bucket), " RespBody ", p(_response->getBody()));
  };
  run.failure = [&] { return cat("Failed to getArchiveDirectRead ", " from bucket ", p(bucket)); };
  run.read = [&] {
    // The reader parses a copy: the success line shows the body as it came.
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

QvdcVosGetBucketInfoCall::QvdcVosGetBucketInfoCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::GetBucketInfo);
}
QvdcVosGetBucketInfoCall::~QvdcVosGetBucketInfoCall() = default;

void QvdcVosGetBucketInfoCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket();
  SyncRun run;
  run.start = [&] { return cat("GetBucketInfo for bucket ", p(bucket)); };
  run.success = [&] { return cat("Successfully GetBucketInfo from bucket ", p(bucket)); };
  run.failure = [&] { return cat("Failed to GetBucketInfo from bucket ", p(bucket)); };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

#include "core/object/call/qvdc_vos_append_object_call.h"

#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcVosAppendObjectCall::QvdcVosAppendObjectCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::AppendObject);
}

QvdcVosAppendObjectCall::~QvdcVosAppendObjectCall() = default;

void QvdcVosAppendObjectCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  uint64_t length = _request->getBodyView().size();
  auto what = [&] { return cat("AppendObject ", p(key), " to bucket ", p(bucket), " with ", length); };
  SyncRun run;
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.prepare = [&] {
    _request->prepareRequest();
    // An append cannot simply be sent again: after a lost reply, an object whose next position is
    // this one's end means it went through.
    int64_t position = 0;
    if (QvoStrUtil::stoll(_request->getPosition(), position))
      setReconciler(appendReached(bucket, key, position, static_cast<int64_t>(length), std::string()));
    return true;
  };
  run.beforeRead = [&](const QvoSharedString& requestId) {
    qosBlock(*_response, requestId, bucket, [&] { return "Qos to " + what(); });
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

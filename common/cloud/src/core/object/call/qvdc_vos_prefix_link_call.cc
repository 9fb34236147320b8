#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_append_object_call.h"

using namespace qvdc_call;

QvdcVosPrefixLinkCall::QvdcVosPrefixLinkCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::PrefixLink);
  vlog(5, [&] { return cat("PrefixLinkCall()", getOptions()->getRequestHeaders() ? 1 : 0); });
}

QvdcVosPrefixLinkCall::~QvdcVosPrefixLinkCall() = default;

void QvdcVosPrefixLinkCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket(), srcKey = _request->getSrcObject(), dstKey = _request->getDstObject();
  auto what = [&] { return cat("PrefixLink object ", p(bucket), "#", p(srcKey), " to ", p(bucket), "#", p(dstKey)); };
  SyncRun run;
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

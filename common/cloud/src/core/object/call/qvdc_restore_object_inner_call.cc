#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"

using namespace qvdc_call;

QvdcRestoreObjectInnerCall::QvdcRestoreObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosRestoreObjectRequest, QvdcVosRestoreObjectResponse, QvdcS3RestoreObjectRequest,
               QvdcS3RestoreObjectResponse>(QvdcObjectOperationType::RestoreObject);
}
QvdcRestoreObjectInnerCall::~QvdcRestoreObjectInnerCall() = default;

void QvdcRestoreObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket(), tier = _request->getTier();
  int32_t days = _request->getDays();
  SyncRun run;
  run.durText = ", dur ";
  run.start = [&] { return cat("RestoreObject ", p(bucket), "#", p(key), " with ", days, " days ", " and tier ", p(tier)); };
  run.success = [&] { return cat("Successfully RestoreObject ", p(bucket), "#", p(key)); };
  run.failure = [&] { return cat("Failed to RestoreObject ", p(bucket), "#", p(key)); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}

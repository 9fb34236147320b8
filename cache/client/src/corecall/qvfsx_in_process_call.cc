#include "corecall/qvfsx_in_process_call.h"

#include "core/vev2_glog.h"

bool QvfsxInProcessCall::claim() {
  if (!_completed.exchange(true)) return true;
  LOG(WARNING) << "Call " << getCallId() << " was completed before; this completion is ignored";
  return false;
}

void QvfsxInProcessCall::processReply(Bytes bytes) {
  if (claim()) QvfsxClientCallBase::processReply(std::move(bytes));
}

void QvfsxInProcessCall::processError(int32_t code, Bytes message) {
  if (claim()) QvfsxClientCallBase::processError(code, std::move(message));
}

void QvfsxInProcessCall::processError(const std::shared_ptr<QvfsxClientCallBase>& other) {
  if (claim()) QvfsxClientCallBase::processError(other);
}

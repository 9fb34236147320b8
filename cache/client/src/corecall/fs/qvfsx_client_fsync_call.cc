/*
 * Forwards an fsync to the namespace service for a distributed cache set and refuses it for the
 * other strategies; success has no reply bytes.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientFsyncCall::QvfsxClientFsyncCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

void QvfsxClientFsyncCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletFsyncRequestProto>(*this, "Fsync");
  if (!request) return;
  LOG(INFO) << "Receive fsync call, path " << printable(_path) << " length " << request->getLength();
  const int strategy = strategyOf(*this);
  if (strategy < 0) return;
  // Has to come before refusedStrategy(), which lets DHT through. Unlike complete and create,
  // fsync turns DHT away even when the write policy is WRITE_AROUND.
  if (strategy == kDht) {
    processError(QvfsxErrorCode::kIoError, text("DHT policy does not support write op"));
    return;
  }
  if (refusedStrategy(*this, strategy, QvfsxErrorCode::kInvalidArgument)) return;
  _methodId = kFsyncMethod;
  CommonTimer timer;
  if (!sendUnchanged(*this, _runtime, _methodId)) return;
  LOG(INFO) << "Successfully fsync path " << printable(request->getSrc()) << " with length " << request->getLength()
            << ", dur " << timer.elapsed2();
  processReply(nullptr);
}

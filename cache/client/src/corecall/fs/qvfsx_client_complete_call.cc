#include "corecall/fs/qvfsx_client_complete_call.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientCompleteCall::QvfsxClientCompleteCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

void QvfsxClientCompleteCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletCompleteRequestProto>(*this, "Complete");
  if (!request) return;
  LOG(INFO) << "Receive complete call, path " << printable(request->getSrc()) << " length " << request->getLength();
  const int strategy = strategyOf(*this);
  if (strategy < 0) return;
  if (strategy == kDht && !writesAround(*this)) {
    processError(QvfsxErrorCode::kIoError, dhtWriteAroundOnly());
    return;
  }
  if (strategy == kLocalCache) {
    processError(QvfsxErrorCode::kNoCacheSet, localCache());
    return;
  }
  if (strategy != kDistributed && strategy != kDht) {
    processError(QvfsxErrorCode::kInvalidArgument, invalidStrategy(strategy));
    return;
  }
  _methodId = kCompleteMethod;
  CommonTimer timer;
  if (!sendUnchanged(*this, _runtime, _methodId)) return;
  LOG(INFO) << "Successfully complete path " << printable(request->getSrc()) << " with length "
            << request->getLength() << ", dur " << timer.elapsed2();
  processReply(nullptr);
}

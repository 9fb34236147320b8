/*
 * Passes the completion of a written file to the namespace service once the cache set's strategy
 * allows it; success carries no reply bytes.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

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
  // The order matters: refusedDhtWrite() reads the cache set, which strategyOf() has just shown to
  // be present. A DHT set with WRITE_AROUND gets past both refusals.
  if (strategy < 0 || refusedDhtWrite(*this, strategy) ||
      refusedStrategy(*this, strategy, QvfsxErrorCode::kInvalidArgument)) {
    return;
  }
  _methodId = kCompleteMethod;
  CommonTimer timer;
  if (!sendUnchanged(*this, _runtime, _methodId)) return;
  LOG(INFO) << "Successfully complete path " << printable(request->getSrc()) << " with length "
            << request->getLength() << ", dur " << timer.elapsed2();
  processReply(nullptr);
}

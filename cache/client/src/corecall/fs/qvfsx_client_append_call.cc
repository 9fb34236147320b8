/*
 * Forwards an append to the namespace service and answers with the filelet status taken from its
 * reply. The helpers record their own error on the call, so execute() simply returns when one of
 * them refuses.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientAppendCall::QvfsxClientAppendCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

void QvfsxClientAppendCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletAppendRequestProto>(*this, "Append");
  if (!request) return;
  LOG(INFO) << "Receive append call, path " << printable(_path);
  const int strategy = strategyOf(*this);
  if (strategy < 0) return;
  // A DHT cache set finishes here with a null reply and no namespace request.
  if (strategy == kDht) {
    processReply(nullptr);
    return;
  }
  if (refusedStrategy(*this, strategy, QvfsxErrorCode::kNoCacheSet)) return;
  _methodId = kAppendMethod;
  CommonTimer timer;
  auto inner = sendUnchanged(*this, _runtime, _methodId);
  if (!inner) return;
  LOG(INFO) << "Successfully create status by append for path " << printable(request->getPath()) << ", dur "
            << timer.elapsed2();
  replyWithStatus(*this, *inner, "Append");
}

/*
 * Creates a directory through the namespace service. Success shows in _result and the reply stays
 * null; a failed check or send records its error and leaves _result untouched.
 */
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "fbproto/qvfsx_fs_proto.h"

namespace {

constexpr int32_t kMkdirMethod = 3039;

}  // namespace

QvfsxClientMkdirCall::QvfsxClientMkdirCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kMkdirMethod;
}

void QvfsxClientMkdirCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletMkdirsRequestProto>(*this, "Mkdir");
  if (!request) return;
  LOG(INFO) << "Receive mkdir call, path " << printable(_path) << " perm " << static_cast<int16_t>(request->getPerm())
            << " createParent " << request->getCreateParent();
  const int strategy = strategyOf(*this);
  // A DHT set is let through whatever its write policy. Strategy 7, say, fails with kIoError and
  // the text "Invalid cache set strategy: 7".
  if (strategy < 0 || refusedStrategy(*this, strategy, QvfsxErrorCode::kIoError)) return;
  CommonTimer timer;
  if (!sendUnchanged(*this, _runtime, _methodId)) return;
  LOG(INFO) << "Successfully mkdir for path " << printable(request->getPath()) << ", dur " << timer.elapsed2();
  // Set before the call finishes, so a waiter does not read the old value.
  _result = true;
  processReply(nullptr);
}

void QvfsxClientMkdirCall::processReply(Bytes bytes) { QvfsxClientCallBase::processReply(std::move(bytes)); }

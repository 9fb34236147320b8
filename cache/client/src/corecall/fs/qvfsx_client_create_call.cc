/*
 * Creates a file through the namespace service and answers with the filelet status from its reply.
 * Object paths are sorted out first, then the cache set's strategy and write policy are checked,
 * and the request goes out unchanged.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

namespace {

constexpr int32_t kAppendFlag = 4;

}  // namespace

QvfsxClientCreateCall::QvfsxClientCreateCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

void QvfsxClientCreateCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletCreateRequestProto>(*this, "Create");
  if (!request) return;
  LOG(INFO) << "Receive create call, path " << printable(_path) << " overwrite " << request->getOverWrite()
            << " create parent " << request->getCreateParent() << " permission " << request->getPerm();
  // An object path needs the append bit to go on: flag 5 (binary 101) passes, flag 3 (binary 011)
  // ends here with kNoCacheSet, before the cache set is looked at.
  if (_path && _path->isObjectPath() && (request->getFlag() & kAppendFlag) == 0) {
    processError(QvfsxErrorCode::kNoCacheSet, text("Failed to create through nss"));
    return;
  }
  const int strategy = strategyOf(*this);
  if (strategy < 0 || refusedDhtWrite(*this, strategy) || refusedStrategy(*this, strategy, QvfsxErrorCode::kIoError)) {
    return;
  }
  _methodId = kCreateMethod;
  CommonTimer timer;
  auto inner = sendUnchanged(*this, _runtime, _methodId);
  if (!inner) return;
  LOG(INFO) << "Successfully create status for path " << printable(request->getPath()) << ", dur "
            << timer.elapsed2();
  replyWithStatus(*this, *inner, "Create");
}

/*
 * Creates a symlink through the namespace service and reports success through a flag on the call,
 * not through reply bytes.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientCreateSymlinkCall::QvfsxClientCreateSymlinkCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = qvfsx_fs::kCreateSymlinkMethod;
}

void QvfsxClientCreateSymlinkCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletCreateSymlinkRequestProto>(*this, "Create symlink");
  if (!request) return;
  LOG(INFO) << "Receive create symlink call, path " << printable(_path) << " target " << printable(request->getTarget())
            << " createParent " << request->getCreateParent();
  const int strategy = strategyOf(*this);
  // DHT passes here whatever its write policy, because refusedDhtWrite() is not consulted as it is
  // for create.
  if (strategy < 0 || refusedStrategy(*this, strategy, QvfsxErrorCode::kIoError)) return;
  CommonTimer timer;
  if (!sendUnchanged(*this, _runtime, _methodId)) return;
  LOG(INFO) << "Successfully create symlink for path " << printable(request->getPath()) << ", dur "
            << timer.elapsed2();
  // Set before processReply() finishes the call, so whoever sees it finished finds the flag too.
  _symlinkCreated = true;
  processReply(nullptr);
}

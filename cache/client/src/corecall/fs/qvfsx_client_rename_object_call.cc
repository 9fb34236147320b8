#include "corecall/fs/qvfsx_client_rename_object_call.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientRenameObjectCall::QvfsxClientRenameObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kRenameMethod;
}

void QvfsxClientRenameObjectCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxCltRenameRequestProto>(*this, "Rename");
  if (!request) return;
  // The atomic flag, copy part size, prefix move and batch size have no field in the namespace's
  // request; a table without the atomic flag is sent as one with it false.
  if (!request->getAtomicRenameInfo()) {
    LOG(WARNING) << "atomic rename info is missing, using default atomicRename: " << 0;
  }
  auto forward = std::make_shared<QvfsxNssFileletRenameRequestProto>();
  forward->setRequestHeaderData(request->getRequestHeaderData());
  forward->setSrcPath(request->getSrcPath());
  forward->setDstPath(request->getDstPath());
  forward->setAppendName(request->getAppendName());
  forward->setIgnoreHidden(request->getIgnoreHidden());
  auto inner = std::make_shared<QvfsxSimpleClient2NsCall>(_runtime, _methodId, std::make_shared<QvfsxSimpleRequest>(forward));
  inner->executeSync();
  if (!inner->isSuccess()) {
    processError(inner);
    return;
  }
  processReply(nullptr);
}

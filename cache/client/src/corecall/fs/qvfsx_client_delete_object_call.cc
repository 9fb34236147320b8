/*
 * Sends a delete to the namespace service without consulting the cache set, so neither a missing
 * set nor its strategy stops it.
 */
#include "corecall/fs/qvfsx_client_fs_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientDeleteObjectCall::QvfsxClientDeleteObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = qvfsx_fs::kDeleteMethod;
}

void QvfsxClientDeleteObjectCall::execute() {
  using namespace qvfsx_fs;
  if (!readRequest<QvfsxCltDeleteRequestProto>(*this, "Delete")) return;
  if (sendUnchanged(*this, _runtime, kDeleteMethod)) processReply(nullptr);
}

/*
 * Fetches an inode id from the namespace service and lets the call finish normally only with a
 * reply that decodes.
 */
#include "corecall/admin/qvfsx_client_admin_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"
#include "fbproto/qvfsx_fs_proto.h"

QvfsxClientGetInodeIdCall::QvfsxClientGetInodeIdCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = qvfsx_fs::kGetInodeIdMethod;
}

void QvfsxClientGetInodeIdCall::execute() { rpcCall2Nss(); }

void QvfsxClientGetInodeIdCall::processReply(Bytes bytes) {
  // The decoded object serves just as a check; the base class receives the raw bytes.
  if (!QvfsxNssCacheGetInodeIdReplyProto::fromData(bytes)) {
    processError(QvfsxErrorCode::kParseError, qvfsx_fs::text("Failed to parse get inodeId reply"));
    return;
  }
  QvfsxClientCallBase::processReply(std::move(bytes));
}

#include "corecall/fs/qvfsx_client_open_object_call.h"

#include "corecall/fs/qvfsx_client_fs_route.h"

QvfsxClientOpenObjectCall::QvfsxClientOpenObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kMethodId;
}

void QvfsxClientOpenObjectCall::execute() {
  processError(QvfsxErrorCode::kNotSupported, qvfsx_fs::text("not built yet"));
}

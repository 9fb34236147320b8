#include "corecall/fs/qvfsx_client_status_calls.h"

#include "common/qvfsx_error_code_parser.h"
#include "fbproto/qvfsx_records_proto.h"

QvfsxClientGetObjectStatusCall::QvfsxClientGetObjectStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientStatusCallBase(runtime) {}

void QvfsxClientGetObjectStatusCall::execute() {
  processError(QvfsxErrorCode::kNotSupported, std::make_shared<std::string>("not built yet"));
}

QvfsxClientGetLinkStatusCall::QvfsxClientGetLinkStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientStatusCallBase(runtime) {}

void QvfsxClientGetLinkStatusCall::execute() {
  processError(QvfsxErrorCode::kNotSupported, std::make_shared<std::string>("not built yet"));
}

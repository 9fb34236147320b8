#include "core/meta/call/qvfs_gateway_token_call.h"

#include <ostream>

QvfsGatewayGetAssumeRoleTokenCall::QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options)
    : QvfsNamespaceCall(std::move(options)) {
  _request->setMethod(QvoHttpMethod::GET);
}

QvfsGatewayGetAssumeRoleTokenCall::~QvfsGatewayGetAssumeRoleTokenCall() = default;

void QvfsGatewayGetAssumeRoleTokenCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallSpec spec{{"Gateway GetAssumeRoleToken from bucket ", "Successfully GetAssumeRoleToken from bucket ",
                     "Failed to GetAssumeRoleToken from bucket "}};
  spec.logClientFailure = false;
  spec.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
  spec.startValues = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getInternalDstId()) << " uid " << QvoStrUtil::toPrint(_request->getAccountId());
  };
  spec.values = [this](std::ostream& os) { os << QvoStrUtil::toPrint(_request->getInternalDstId()); };
  run(ctx, spec);
}

#include "core/meta/call/qvfs_gateway_token_call.h"

#include <ostream>

QvfsGatewayGetAssumeRoleTokenCall::QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options)
    : QvfsNamespaceCall(std::move(options)) {
  _request->setMethod(QvoHttpMethod::GET);
}

QvfsGatewayGetAssumeRoleTokenCall::~QvfsGatewayGetAssumeRoleTokenCall() = default;

void QvfsGatewayGetAssumeRoleTokenCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"Gateway GetAssumeRoleToken from bucket ", "Successfully GetAssumeRoleToken from bucket ",
                     "Failed to GetAssumeRoleToken from bucket "}};
  plan.logClientFailure = false;
  plan.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
  plan.startValues = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getInternalDstId()) << " uid " << QvoStrUtil::toPrint(_request->getAccountId());
  };
  plan.values = [this](std::ostream& os) { os << QvoStrUtil::toPrint(_request->getInternalDstId()); };
  run(ctx, plan);
}

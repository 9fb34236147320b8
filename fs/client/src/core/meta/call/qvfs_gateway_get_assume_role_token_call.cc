#include "core/meta/call/qvfs_gateway_get_assume_role_token_call.h"

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/qvo_auth_credentials.h"

QvfsGatewayGetAssumeRoleTokenCall::QvfsGatewayGetAssumeRoleTokenCall(std::shared_ptr<QvfsHttpOptions> options)
    : QvfsHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvfsGatewayGetAssumeRoleTokenRequest>()),
      _response(std::make_shared<QvfsGatewayGetAssumeRoleTokenResponse>()) {}

QvfsGatewayGetAssumeRoleTokenCall::~QvfsGatewayGetAssumeRoleTokenCall() = default;

void QvfsGatewayGetAssumeRoleTokenCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  initRequestWithOptions(_request);
  executeCall(ctx, _request, _response, [this] { _request->prepareRequest(); }, {"GatewayGetAssumeRoleToken ", "Successfully GatewayGetAssumeRoleToken ", "Failed to GatewayGetAssumeRoleToken "});
}

#include "core/meta/call/qvfs_get_namespace_access_info_call.h"

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/qvo_auth_credentials.h"

QvfsGetNamespaceAccessInfoCall::QvfsGetNamespaceAccessInfoCall(std::shared_ptr<QvfsHttpOptions> options)
    : QvfsHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvfsGetNamespaceAccessInfoRequest>()),
      _response(std::make_shared<QvfsGetNamespaceAccessInfoResponse>()) {}

QvfsGetNamespaceAccessInfoCall::~QvfsGetNamespaceAccessInfoCall() = default;

void QvfsGetNamespaceAccessInfoCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  initRequestWithOptions(_request);
  executeCall(ctx, _request, _response, [this] { _request->prepareRequest(); }, {"getNamespaceAccessInfo ", "Successfully getNamespaceAccessInfo ", "Failed to getNamespaceAccessInfo "});
}

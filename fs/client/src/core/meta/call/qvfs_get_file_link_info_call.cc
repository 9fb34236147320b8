#include "core/meta/call/qvfs_get_file_link_info_call.h"

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/qvo_auth_credentials.h"

QvfsGetFileLinkInfoCall::QvfsGetFileLinkInfoCall(std::shared_ptr<QvfsHttpOptions> options)
    : QvfsHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvfsGetFileLinkInfoRequest>()),
      _response(std::make_shared<QvfsGetFileLinkInfoResponse>()) {}

QvfsGetFileLinkInfoCall::~QvfsGetFileLinkInfoCall() = default;

void QvfsGetFileLinkInfoCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  initRequestWithOptions(_request);
  executeCall(ctx, _request, _response, [this] { _request->prepareRequest(); }, {"getFileLinkInfo path ", "Successfully getFileLinkInfo path ", "Failed to getFileLinkInfo path "});
}

// The run of a client call that the call logic's calls share: the request table gets the handle
// context's request header, becomes the request of a new client call on the store's runtime,
// which also receives the parsed path, file-store context and cache set the path check left;
// then execute and waitFinish.
#pragma once

#include <memory>

#include "call/qvfsx_call_common.h"
#include "ccapi/common/qvfsx_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "client/qvfsx_client_call_base.h"
#include "fbproto/qvfsx_request_header_proto.h"

namespace qvfsx_call {

template <typename ClientCall, typename Table>
std::shared_ptr<ClientCall> runClientCall(const QvfsxCallCommon2::Ctx& ctx, const std::shared_ptr<Table>& table) {
  auto context = ctx->getQvfsxStoreContext();
  auto call = std::make_shared<ClientCall>(context ? context->getClientMain() : nullptr);
  table->setRequestHeaderData(ctx->getHeader() ? ctx->getHeader()->encode() : nullptr);
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
  call->setFileStoreOpContext(ctx->getFileStoreOpContext());
  call->setPath(ctx->getFsxPath());
  call->setCacheSet(ctx->getCacheSet());
  call->execute();
  call->waitFinish();
  return call;
}

// The client call's outcome as the handle context's status (code 0 clears it).
inline void statusFrom(const QvfsxCallCommon2::Ctx& ctx, const QvfsxClientCallBase& call) {
  const auto& request = call.getRequestObject();
  QvfsxCallCommon2::setStatus(ctx, request ? request->getErrorCode() : 0, request ? request->getErrorMessage() : nullptr);
}

}  // namespace qvfsx_call

// How the calls of the call logic run a file-system client call: the table wrapped in a simple
// request, the file-store context, parsed path and cache set handed over (from a target, or from
// what the path check left in the handle context, with its request header), execute and wait,
// and a failure's code and message reported through setStatus.
#pragma once

#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"
#include "client/qvfsx_client_call_base.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "format/qvfsx_path.h"

class QvfsxClientMain;

namespace qvfsx_call {

using Bytes = std::shared_ptr<std::string>;

inline Bytes text(const std::string& s) { return std::make_shared<std::string>(s); }

// The encoding of a request header; none without one (the client call then refuses the request).
inline Bytes encoded(const std::shared_ptr<QvfsxRequestHeaderProto>& header) {
  return header ? header->encode() : nullptr;
}

// A path for a log line or a message, user information masked.
inline std::string masked(const Bytes& path) { return path ? QvfsxPath::maskUserInfo(*path) : std::string("<null>"); }

struct Target {
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  std::shared_ptr<QvfsxPath> fsxPath;
  std::shared_ptr<QvfsxCacheSetInfo> cacheSet;
};

// The file-store context, parsed path and cache set the path check left in the handle context.
Target targetOf(const QvfsxCallCommon2::Ctx& ctx);
// The client runtime of the handle context's store; null without one.
std::shared_ptr<QvfsxClientMain> runtimeOf(const QvfsxCallCommon2::Ctx& ctx);

// Runs a client call of type Call on `table` to its end; the call, with its outcome in its
// request object.
template <typename Call, typename Table>
std::shared_ptr<Call> run(const std::shared_ptr<QvfsxClientMain>& runtime, const std::shared_ptr<Table>& table,
                          const Target& target) {
  auto call = std::make_shared<Call>(runtime);
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
  call->setFileStoreOpContext(target.opContext);
  call->setPath(target.fsxPath);
  call->setCacheSet(target.cacheSet);
  call->execute();
  call->waitFinish();
  return call;
}

// Reports the failure of a finished client call through setStatus; false when it failed.
inline bool succeeded(const QvfsxCallCommon2::Ctx& ctx, const QvfsxClientCallBase& call) {
  if (call.isSuccess()) return true;
  const auto& request = call.getRequestObject();
  QvfsxCallCommon2::setStatus(ctx, request ? request->getErrorCode() : QvfsxErrorCode::kNotInitialized,
                              request ? request->getErrorMessage() : text("Client request is null"));
  return false;
}

// The run with what the path check left in the handle context, the table given its request header.
template <typename ClientCall, typename Table>
std::shared_ptr<ClientCall> runClientCall(const QvfsxCallCommon2::Ctx& ctx, const std::shared_ptr<Table>& table) {
  auto context = ctx->getQvfsxStoreContext();
  table->setRequestHeaderData(encoded(ctx->getHeader()));
  return run<ClientCall>(context ? context->getClientMain() : nullptr, table,
                         Target{ctx->getFileStoreOpContext(), ctx->getFsxPath(), ctx->getCacheSet()});
}

// The client call's outcome as the handle context's status (code 0 clears it).
inline void statusFrom(const QvfsxCallCommon2::Ctx& ctx, const QvfsxClientCallBase& call) {
  const auto& request = call.getRequestObject();
  QvfsxCallCommon2::setStatus(ctx, request ? request->getErrorCode() : 0, request ? request->getErrorMessage() : nullptr);
}

}  // namespace qvfsx_call

namespace qvfsx_call {

// The complete request (3038) through the complete client call; an absent file id or upload id
// is left out of the table.
void complete(const QvfsxCallCommon2::Ctx& ctx, const Bytes& src, const Bytes& fileId, int64_t length,
              const Bytes& uploadId, const std::shared_ptr<QvfsxRequestHeaderProto>& header, const Target& target);

}  // namespace qvfsx_call

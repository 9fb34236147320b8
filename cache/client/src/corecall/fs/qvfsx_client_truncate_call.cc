/*
 * Handles a truncate by checking that it can be served, passing it on to the namespace unchanged,
 * and keeping the boolean-like result of the reply. The checks run in order: the request must
 * parse, a backend file store must exist and support truncation, and the cache set must be
 * DISTRIBUTED. A step that fails ends the call before anything is sent.
 */
#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "filestore/qvfsx_file_store.h"

namespace {

// Set as this call's method id and handed to sendUnchanged as the id of the forwarded call.
constexpr int32_t kTruncateMethod = 3027;

}  // namespace

QvfsxClientTruncateCall::QvfsxClientTruncateCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kTruncateMethod;
}

void QvfsxClientTruncateCall::execute() {
  using namespace qvfsx_fs;
  // The parsed table is only tested, not kept, because the request is forwarded as it came.
  if (!readRequest<QvfsxCltTruncateRequestProto>(*this, "Truncate")) return;
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::shared_ptr<QvfsxFileStore> store;
  if (auto backend = _runtime ? _runtime->getBackendService() : nullptr) store = backend->getFileStore(ctx, _path);
  if ((ctx && !ctx->isOk()) || !store) {
    processError(QvfsxErrorCode::kIoError, text("Failed to get file store"));
    return;
  }
  // The store is consulted only for this capability; the truncation itself is asked of the
  // namespace.
  if (!store->supportTruncate()) {
    processError(QvfsxErrorCode::kIoError, text("Truncate not supported"));
    return;
  }
  const int strategy = strategyOf(*this);
  if (strategy < 0) return;
  // Tested ahead of the general refusal so that DHT gets its own message and kIoError, while the
  // remaining strategies get kInvalidArgument.
  if (strategy == kDht) {
    processError(QvfsxErrorCode::kIoError, text("Cache set unsupport: DHT policy does not support truncate"));
    return;
  }
  if (strategy != kDistributed) {
    processError(QvfsxErrorCode::kInvalidArgument, text("Invalid cache strategy"));
    return;
  }
  auto inner = sendUnchanged(*this, _runtime, _methodId);
  if (!inner) return;
  auto reply = QvfsxNssFileletTruncateReplyProto::fromData(inner->getRequestObject()->getReplyBytes());
  if (!reply) {
    processError(QvfsxErrorCode::kCorrupted, text("truncate reply is corrupted."));
    return;
  }
  // Stored before processReply, so the result is in place when the call completes.
  _result = reply->getResult();
  processReply(nullptr);
}

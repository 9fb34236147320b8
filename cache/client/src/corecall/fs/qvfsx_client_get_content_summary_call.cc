/*
 * Gets the content summary of a path from one of two sources, chosen by the cache set's metadata
 * policy: the backend file store or the namespace service. Both roads leave the result in _summary
 * and finish the call with null bytes, so a caller reads the summary from the call and not from
 * the reply.
 */
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "corecall/fs/qvfsx_client_meta_route.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "filestore/qvfsx_file_store.h"

namespace {

constexpr int32_t kContentSummaryMethod = 3007;

}  // namespace

QvfsxClientGetContentSummaryCall::QvfsxClientGetContentSummaryCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kContentSummaryMethod;
}

void QvfsxClientGetContentSummaryCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssFileletSummaryRequestProto>(*this, "Content summary");
  if (!request) return;
  // No cache set is not an error here: the call then goes to the backend, as under kMetaAlways.
  const int policy = _cacheSet ? static_cast<int>(_cacheSet->getMetaPolicy()) : kMetaAlways;
  if (policy == kMetaAlways) {
    summaryFromBackend();
  } else if (policy == kMetaOnce) {
    VLOG(99) << "Start to get content summary for " << printable(request->getPath()) << " from meta cache";
    executeServerMode();
  } else {
    refuseUncachedMeta(*this, policy);
  }
}

void QvfsxClientGetContentSummaryCall::executeServerMode() { rpcCall2Nss(); }

void QvfsxClientGetContentSummaryCall::processReply(Bytes bytes) {
  // Stored before the base class finishes the call.
  if (auto reply = QvfsxNssFileletSummaryReplyProto::fromData(bytes)) _summary = reply->getSummary();
  QvfsxClientCallBase::processReply(nullptr);
  VLOG(99) << "Get file summary succeeded";
}

void QvfsxClientGetContentSummaryCall::summaryFromBackend() {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto store = qvfsx_fs::backendStoreOf(*this, ctx);
  // backendStoreOf() has already recorded the error.
  if (!store) return;
  auto inodeSummary = std::make_shared<QvfsxInodeInfoSummary>();
  auto options = std::make_shared<GetContentSummaryOptions>(inodeSummary);
  options->batchSize = 1;
  options->opContext = _opContext;
  store->getContentSummary(ctx, _path, options);
  // The store reports failure through ctx, so ctx is checked before the summary it filled is used.
  if (ctx && !ctx->isOk()) {
    processError(ctx->getErrCode(), ctx->getErrMsg());
    return;
  }
  _summary = inodeSummary->toFileletSummaryProto();
  // Calls the base version directly, because this class's own processReply() expects an encoded
  // namespace reply.
  QvfsxClientCallBase::processReply(nullptr);
}

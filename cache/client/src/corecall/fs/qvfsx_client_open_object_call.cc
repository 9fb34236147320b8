/*
 * Answers an open request with an encoded filelet status from one of three sources. The cache set
 * found by the request's url steers the first two: a distributed set asks the namespace service, a
 * DHT set gets a status made up on the spot. The local strategy reads the status from the backend
 * file store. Each road ends the call itself, with either processReply() or processError().
 */
#include "corecall/fs/qvfsx_client_open_object_call.h"

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "filestore/qvfsx_file_store.h"

namespace {

// The id every made-up status of a hash-ring file carries.
constexpr const char* kMadeUpFileId = "11111";

}  // namespace

QvfsxClientOpenObjectCall::QvfsxClientOpenObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = kMethodId;
}

void QvfsxClientOpenObjectCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxNssCacheFileletOpenRequestProto>(*this, "Open");
  if (!request) return;
  const Bytes& url = request->getPath();
  auto parsed = url ? std::make_shared<QvfsxPath>(url) : nullptr;
  // A request without a url leaves `parsed` null, so this test covers both a missing and a
  // malformed url, and `url` can be used freely below.
  if (!parsed || !parsed->isValid()) {
    processError(QvfsxErrorCode::kBadRequest, text("Url error for the path"));
    return;
  }
  LOG(INFO) << "Receive open object call, path " << printable(parsed) << " data verify "
            << (request->getDataVerify() ? 1 : 0);
  auto manager = _runtime ? _runtime->getCacheSetManager() : nullptr;
  auto found = manager ? manager->getCacheSet(url) : nullptr;
  if (!found) {
    processError(QvfsxErrorCode::kNoCacheSet, text("No cache set matched"));
    return;
  }
  const int strategy = static_cast<int>(found->getCacheStrategy());
  if (strategy == kDistributed) {
    CommonTimer timer;
    auto inner =
        std::make_shared<QvfsxSimpleClient2NsCall>(_runtime, _methodId, std::make_shared<QvfsxSimpleRequest>(_request));
    inner->executeSync();
    if (!inner->isSuccess()) {
      // The namespace's own code is not kept: the layers above read the file from the backend.
      const auto& failed = inner->getRequestObject();
      processError(QvfsxErrorCode::kNoCacheSet, failed ? failed->getErrorMessage() : nullptr);
      return;
    }
    LOG(INFO) << "Successfully get status from meta cache for path " << QvoStrUtil::toPrint(url) << ", dur "
              << timer.elapsed2();
    auto reply = QvfsxNssCacheFileletOpenReplyProto::fromData(inner->getRequestObject()->getReplyBytes());
    Bytes status = reply ? reply->getStatusData() : nullptr;
    // The status is handed on as raw bytes, so it is decoded here just to make sure that the
    // receiver can read it.
    if (!status || status->empty() || !QvfsxFileletStatusProto::fromData(status)) {
      processError(QvfsxErrorCode::kCorrupted, text("Open reply is corrupted."));
      return;
    }
    processReply(std::move(status));
    return;
  }
  // Nobody is asked about a DHT file: its name and path are the url, and the size is -1 because
  // the real one is not known here.
  if (strategy == kDht) {
    auto inode = std::make_shared<QvfsxInodeStatusProto>();
    inode->setFileName(url);
    inode->setFileSize(-1);
    inode->setFileId(text(kMadeUpFileId));
    QvfsxFileletStatusProto status;
    // The status embeds the inode as bytes, so the inode must be complete before it is encoded.
    status.setInodeData(inode->encode());
    status.setFilePath(url);
    processReply(status.encode());
    return;
  }
  // Past this test _cacheSet is present and its strategy is local.
  if (!_cacheSet || static_cast<int>(_cacheSet->getCacheStrategy()) != kLocalCache) {
    processError(QvfsxErrorCode::kNoCacheSet, invalidStrategy(strategy));
    return;
  }
  std::shared_ptr<QvoHandleCtx> ctx = std::make_shared<QvoHandleCtx>();
  auto backend = _runtime->getBackendService();
  auto store = backend ? backend->getFileStore(ctx, _path) : nullptr;
  // Checked before the null store, so that an error from the lookup is reported in place of the
  // general one below.
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to get filestore for " << printable(_path);
    processError(ctx->getErrCode(), ctx->getErrMsg());
    return;
  }
  if (!store) {
    processError(QvfsxErrorCode::kParseError, text("Unknown scheme for initialize QvfsxFileStore."));
    return;
  }
  QvfsxInodeInfo inode;
  inode.setName(url);
  auto options = std::make_shared<GetStatusOptions>(inode);
  options->opContext = _opContext;
  // The store writes its answer into `inode` through the options; on failure ctx holds the error
  // and `inode` is not sent.
  store->getStatus(ctx, _path, options);
  if (!ctx->isOk()) {
    processError(ctx->getErrCode(), ctx->getErrMsg());
    return;
  }
  processReply(inode.encodeForRpc());
}

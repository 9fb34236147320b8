#include <cstddef>
#include <memory>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_magic_commit_paths.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "corecall/fs/qvfsx_client_meta_route.h"
#include "corecall/qvfsx_client_list_filelet_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "filestore/qvfsx_file_store.h"

namespace {

// A backend listing page asks for this many keys; a longer directory is read page by page.
constexpr int32_t kListPageKeys = 1000;
// How many pages a listing longer than one page is first given room for when encoded.
constexpr std::size_t kFirstGuessPages = 10;

}  // namespace

QvfsxClientListObjectCall::QvfsxClientListObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {}

void QvfsxClientListObjectCall::execute() {
  using namespace qvfsx_fs;
  auto request = readRequest<QvfsxCltListRequestProto>(*this, "List");
  if (!request) return;
  const Bytes path = request->getPath();
  const bool recursive = request->getRecursive();
  const bool magic = QvfsxMagicCommitPaths(path).isMagicCommitPath();
  LOG(INFO) << "Receive list dir call, path " << printable(_path) << " recursive " << recursive << " isSummary "
            << request->getIsSummary() << " isMagicPath " << magic;
  const int policy = _cacheSet ? static_cast<int>(_cacheSet->getMetaPolicy()) : kMetaAlways;
  if (policy == kMetaAlways || magic) {
    listFromBackend(recursive);
  } else if (policy == kMetaOnce) {
    listFromNamespace(request->getRequestHeader(), request->getRequestHeaderData(), path, recursive);
  } else {
    refuseUncachedMeta(*this, policy);
  }
}

void QvfsxClientListObjectCall::listFromNamespace(const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                                  const Bytes& headerData, const Bytes& path, bool recursive) {
  CommonTimer timer;
  auto table = std::make_shared<QvfsxNssFileletListRequestProto>();
  table->setRequestHeaderData(headerData);
  table->setPath(path);
  table->setRecursive(recursive);
  table->setCmd(true);
  auto request = std::make_shared<QvfsxSimpleRequest>(table);
  if (!request->getHeader()) request->setHeader(header);
  auto list = std::make_shared<QvfsxClientListFileletCall>(_runtime, request);
  list->execute();
  list->waitFinish();
  if (!list->isSuccess()) {
    processError(list);
    return;
  }
  if (auto metrics = QvfsxClientMetricsSystem::getInstance()) metrics->addDistListDir(timer.elapsedMicro());
  _result = QvfsxFileletStatusListProto::fromData(request->getReplyBytes());
  processReply(nullptr);
}

void QvfsxClientListObjectCall::listFromBackend(bool recursive) {
  using namespace qvfsx_fs;
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto store = backendStoreOf(*this, ctx);
  if (!store) return;
  QvfsxInodeList entries;
  Bytes marker;
  // Each entry as its filelet status, the list encoded and read back: both roads give the same
  // decoded list. A page is encoded as it arrives and its entries go before the next page comes.
  std::unique_ptr<QvfsxInodeInfo::FileletStatusListWriter> list;
  // Every page of the directory: a listing cut short names where the next page starts, and each
  // page must start past the one before.
  for (;;) {
    auto options = std::make_shared<ListDirOptions>(recursive, entries);
    options->maxKeys = kListPageKeys;
    options->marker = marker;
    options->opContext = _opContext;
    store->listDirectory(ctx, _path, options);
    if (ctx && !ctx->isOk()) {
      processError(ctx->getErrCode(), ctx->getErrMsg());
      return;
    }
    if (!list) {
      // Room for one page when there is no other, else for several (it grows past them).
      list = std::make_unique<QvfsxInodeInfo::FileletStatusListWriter>(
          options->nextMarker ? kFirstGuessPages * entries.size() : entries.size());
    }
    list->add(entries);
    entries.clear();
    if (!options->nextMarker) break;
    if (options->nextMarker->empty() || (marker && *options->nextMarker <= *marker)) {
      LOG(WARNING) << "Backend listing of " << printable(_path) << " does not advance past marker "
                   << printable(marker);
      processError(QvfsxErrorCode::kCorrupted, text("list reply is corrupted."));
      return;
    }
    marker = options->nextMarker;
  }
  // Read back as built: this process's builder wrote every byte.
  auto result = std::make_shared<QvfsxFileletStatusListProto>();
  if (result->adoptBuilt(list->finish())) _result = std::move(result);
  _encodedHere = true;
  processReply(nullptr);
}

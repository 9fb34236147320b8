/*
 * Answers questions about one path: its file status, the target of a link, or the length of a
 * file. Each execute converts the path, stops if that fails, and sends a status request through
 * the shared ask helper, which returns only after the call has finished. The reply's inode is then
 * turned into an SDK status or read directly. The path conversion has to come first, because ask
 * takes the backend context, cache set and parsed path from the handle context.
 */
#include "call/qvfsx_status_calls.h"

#include "context/qvfsx_context.h"
#include "context/qvfsx_export_util.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_status_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"

namespace qvfsx_status_call {

using Ctx = QvfsxCallCommon2::Ctx;
using StrPtr = QvfsxCallCommon2::StrPtr;

// The client call of one question, executed and finished: its table names the converted path,
// the extended flag and the handle context's request header, and it gets the backend context,
// cache set and parsed path the path check left in the handle context.
template <typename ClientCall, typename Table>
std::shared_ptr<ClientCall> ask(const Ctx& ctx, const StrPtr& converted, bool lsExtended) {
  const auto store = ctx->getQvfsxStoreContext();
  auto table = std::make_shared<Table>();
  table->setPath(converted);
  table->setLsExtended(lsExtended);
  table->setRequestHeaderData(ctx->getHeader() ? ctx->getHeader()->encode() : nullptr);
  // Without a store context the client call is built with a null runtime.
  auto call = std::make_shared<ClientCall>(store ? store->getClientMain() : nullptr);
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
  call->setFileStoreOpContext(ctx->getFileStoreOpContext());
  call->setCacheSet(ctx->getCacheSet());
  call->setPath(ctx->getFsxPath());
  call->execute();
  call->waitFinish();
  return call;
}

inline std::shared_ptr<QvfsxInodeStatusProto> inodeOf(const QvfsxClientStatusCallBase& call) {
  // Null when the call brought no result, so callers must test the inode before using it.
  return call.getResult() ? call.getResult()->getInode() : nullptr;
}

inline void setStatusOf(const Ctx& ctx, const QvfsxClientCallBase& call) {
  const auto& request = call.getRequestObject();
  QvfsxCallCommon2::setStatus(ctx, request->getErrorCode(), request->getErrorMessage());
}

// The SDK status of the call's record, the name in the caller's form.
inline std::shared_ptr<QvoFileStatus> convert(const QvfsxClientStatusCallBase& call, const StrPtr& path,
                                              const StrPtr& converted) {
  // A conversion error stays in this scratch context and is only logged; the caller's status comes
  // from the call itself.
  auto scratch = std::make_shared<QvoHandleCtx>();
  auto status = QvfsxExportUtil::inodeToQvoFileStatus(scratch, inodeOf(call), path, converted);
  if (scratch->hasErr()) {
    LOG(ERROR) << "Convert " << QvoStrUtil::toPrint(path) << " error !"
               << " msg: " << QvoStrUtil::toPrint(scratch->getErrMsg()) << " errCode " << scratch->getErrCode();
  }
  return status;
}

}  // namespace qvfsx_status_call

void QvfsxFileStatusCallBase::execute(Ctx ctx) {
  using namespace qvfsx_status_call;
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  std::shared_ptr<QvfsxClientStatusCallBase> call;
  // Following a link asks for the status of what it points to; otherwise the link's own status is
  // asked for. Both calls share a base class, so the rest is the same for either.
  if (_followLink) {
    call = ask<QvfsxClientGetObjectStatusCall, QvfsxCltStatusRequestProto>(ctx, _convertedPath, _lsExtended);
  } else {
    call = ask<QvfsxClientGetLinkStatusCall, QvfsxCltLinkStatusRequestProto>(ctx, _convertedPath, _lsExtended);
  }
  // The result is written only on success, while the status below is exported in both cases.
  if (call->isSuccess()) _result = convert(*call, _path, _convertedPath);
  setStatusOf(ctx, *call);
}

void QvfsxGetLinkTargetCall::execute(Ctx ctx) {
  using namespace qvfsx_status_call;
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  // The link status is needed here, since a request that follows the link would describe the
  // target and not name it.
  const auto call = ask<QvfsxClientGetLinkStatusCall, QvfsxCltLinkStatusRequestProto>(ctx, _convertedPath, false);
  if (call->isSuccess()) {
    const auto status = convert(*call, _path, _convertedPath);
    if (status && status->symlink) {
      _result = status->symlink->toString();
    } else {
      // The result keeps its earlier value here, and the status exported below is still that of
      // the successful call.
      LOG(WARNING) << "shouldn't be here, inode, filestatus or symlink is null.";
    }
  }
  setStatusOf(ctx, *call);
}

void QvfsxGetFileLengthCall::execute(Ctx ctx) {
  using namespace qvfsx_status_call;
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  const auto call = ask<QvfsxClientGetObjectStatusCall, QvfsxCltStatusRequestProto>(ctx, _convertedPath, false);
  // Only a failed call exports its status here; after a successful one the handle context is left
  // as the path check left it.
  if (!call->isSuccess()) {
    setStatusOf(ctx, *call);
    return;
  }
  const auto inode = inodeOf(*call);
  if (!inode) {
    VLOG(99) << "QvfsxGetFileLengthCall getFileLength getInode is nullptr";
    return;
  }
  // The length comes straight from the inode, without building an SDK status as the other two
  // calls do.
  _fileLength = inode->getFileSize();
  VLOG(99) << "QvfsxGetFileLengthCall update fileLength with " << _fileLength;
}

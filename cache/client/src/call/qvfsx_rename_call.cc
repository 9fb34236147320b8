/*
 * Renames one path to another through a client call and sorts the answer into three outcomes. Both
 * paths are converted first, and an error there ends the rename before anything is sent. Success
 * sets the result to true, a few expected refusals leave the result and the status as they were,
 * and other codes become the caller's status.
 */
#include "call/qvfsx_rename_call.h"

#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "corecall/fs/qvfsx_client_rename_object_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"

namespace {

// Service answers that end the rename without a status.
constexpr int32_t kSameFile = 14107;
// To the caller these are an unsuccessful rename and not an error, so no status is exported for
// them.
constexpr int32_t kResultCodes[] = {QvfsxErrorCode::kNotFound, 14101, 14105, 14106, 14114};

bool isResultCode(int32_t code) {
  for (int32_t c : kResultCodes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

void QvfsxRenameCall::execute(Ctx ctx) {
  checkAndConvertPath4Rename(ctx, _srcPath, _dstPath, _convertedSrcPath, _convertedDstPath);
  if (ctx->hasErr()) return;
  auto runtime = ctx->getQvfsxStoreContext()->getClientMain();
  auto call = std::make_shared<QvfsxClientRenameObjectCall>(runtime);

  auto atomic = std::make_shared<QvfsxAtomicRenameInfoProto>();
  atomic->setAtomicRename(_atomicRename);
  auto table = std::make_shared<QvfsxCltRenameRequestProto>();
  table->setSrcPath(_convertedSrcPath);
  table->setDstPath(_convertedDstPath);
  table->setCopyPartSize(_copyPartSize);
  table->setBatchSize(_batchSize);
  table->setPrefixMove(_prefixMove);
  table->setAppendName(_appendName);
  table->setIgnoreHidden(_ignoreHidden);
  if (ctx->getHeader()) table->setRequestHeaderData(ctx->getHeader()->encode());
  // The atomic flag travels as an encoded message of its own inside the request, so it has to be
  // set before this encode.
  table->setAtomicRenameInfoData(atomic->encode());

  auto request = std::make_shared<QvfsxSimpleRequest>(table);
  call->setRequestObject(request);
  call->setPath(ctx->getFsxPath());
  call->setCacheSet(ctx->getCacheSet());
  call->setFileStoreOpContext(ctx->getFileStoreOpContext());
  call->execute();
  call->waitFinish();

  const int32_t code = request->getErrorCode();
  // The same-file answer counts as a completed rename, and its code is not shown to the caller.
  if (code == 0 || code == kSameFile) {
    _result = true;
    return;
  }
  if (isResultCode(code)) return;
  setStatus(ctx, code, request->getErrorMessage());
}

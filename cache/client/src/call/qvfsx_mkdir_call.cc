/*
 * Makes directories and symlinks, and deletes and truncates files, through client calls. Each
 * execute converts its path, stops if that left an error in ctx, fills a request table and runs
 * the call. The outcome goes to _result and the status to ctx; delete differs in that a missing
 * file is no error.
 */
#include "call/qvfsx_mkdir_call.h"

#include "call/qvfsx_call_run.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/fs/qvfsx_client_fs_calls.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "fbproto/qvfsx_fs_proto.h"

void QvfsxMkdirCall::execute(Ctx ctx) {
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxNssFileletMkdirsRequestProto>();
  table->setPath(_convertedPath);
  table->setCreateParent(_createParent);
  table->setPerm(static_cast<int32_t>(_perm));
  auto call = qvfsx_call::runClientCall<QvfsxClientMkdirCall>(ctx, table);
  // On failure _result keeps its earlier value, so a caller has to look at the status in ctx
  // before using it.
  if (call->isSuccess()) _result = call->getResult();
  qvfsx_call::statusFrom(ctx, *call);
}

void QvfsxCreateSymlinkCall::execute(Ctx ctx) {
  checkAndConvertPath(ctx, _target, _convertedTarget);
  // The link's check runs whatever the target's gave; its URL check replaces a failed target's
  // status only when it fails itself.
  checkAndConvertPath(ctx, _path, _convertedPath);
  // One test covers both conversions, so no request is sent if either path left an error.
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxNssFileletCreateSymlinkRequestProto>();
  table->setPath(_convertedPath);
  table->setTarget(_convertedTarget);
  table->setCreateParent(_createParent);
  auto call = qvfsx_call::runClientCall<QvfsxClientCreateSymlinkCall>(ctx, table);
  if (call->isSuccess()) _result = call->isSymlinkCreated();
  qvfsx_call::statusFrom(ctx, *call);
}

void QvfsxDeleteCall::execute(Ctx ctx) {
  checkAndConvertPath4Remove(ctx, _path, _recursive, _convertedPath);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxCltDeleteRequestProto>();
  table->setPath(_convertedPath);
  table->setRecursive(_recursive);
  table->setIgnoreHidden(_ignoreHidden);
  table->setDeleteWithVersions(_deleteWithVersions);
  // A context may have no cache set. The flag is then left unset, as it is for policies other than
  // CACHE_ONLY.
  if (const auto& set = ctx->getCacheSet(); set && set->getWritePolicy() == QvfsxWritePolicy::CACHE_ONLY) {
    table->setReserveRemoteStore(true);
  }
  auto call = qvfsx_call::runClientCall<QvfsxClientDeleteObjectCall>(ctx, table);
  if (call->isSuccess()) {
    _result = true;
    return;
  }
  _result = false;
  // A missing file gives _result false with no error added to ctx, so callers tell "nothing
  // deleted" from a failure by the status. The comparison uses the request's own code, not the
  // exported form held by ctx.
  if (call->getRequestObject()->getErrorCode() == QvfsxErrorCode::kNotFound) return;
  qvfsx_call::statusFrom(ctx, *call);
}

void QvfsxTruncateCall::execute(Ctx ctx) {
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxCltTruncateRequestProto>();
  table->setPath(_convertedPath);
  table->setSize(_size);
  auto call = qvfsx_call::runClientCall<QvfsxClientTruncateCall>(ctx, table);
  // As in mkdir, _result changes only on success, while the status is exported in both cases.
  if (call->isSuccess()) _result = call->getResult();
  qvfsx_call::statusFrom(ctx, *call);
}

#include "call/qvfsx_delete_meta_call.h"

#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_resolved_path_info.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "format/qvfsx_path.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr text(const char* s) { return std::make_shared<std::string>(s); }

// One namespace exchange on the calling thread; the request object holds its outcome.
template <typename Wrapper>
std::shared_ptr<QvfsxSimpleRequest> send(const std::shared_ptr<QvfsxClientMain>& runtime, int32_t method,
                                         const std::shared_ptr<Wrapper>& table) {
  auto request = std::make_shared<QvfsxSimpleRequest>(table);
  std::make_shared<QvfsxSimpleClient2NsCall>(runtime, method, request)->executeSync();
  return request;
}

}  // namespace

void QvfsxDeleteMetaCall::execute(Ctx ctx) {
  auto context = ctx->getQvfsxStoreContext();
  checkAndConvertPath(ctx, _path, _convertedPath);
  if (ctx->hasErr()) return;
  auto runtime = context->getClientMain();
  LOG(INFO) << "Receive delete meta call " << QvfsxPath::maskUserInfo(*_convertedPath) << " recursive " << _recursive
            << " ignore hidden " << _ignoreHidden << " delete with versions " << _deleteWithVersions;

  auto remove = std::make_shared<QvfsxCltDeleteRequestProto>();
  remove->setRequestHeaderData(makeHeaderData(context));
  remove->setPath(_convertedPath);
  remove->setRecursive(_recursive);
  remove->setIgnoreHidden(_ignoreHidden);
  remove->setDeleteWithVersions(_deleteWithVersions);
  remove->setReserveRemoteStore(true);
  auto last = send(runtime, kDeleteMethod, remove);
  const int32_t deleted = last->getErrorCode();
  if (!_invalidateParent || (deleted != 0 && deleted != QvfsxErrorCode::kNotFound)) {
    setStatus(ctx, deleted, last->getErrorMessage());
    return;
  }

  QvfsxResolvedPathInfo info(*_convertedPath);
  if (!info.isValid()) {
    setStatus(ctx, QvfsxErrorCode::kInvalidPath, text("Path info is invalid."));
    return;
  }
  // A bucket's root, with or without its "/", has no parent whose record could be stale.
  if (info.isRoot() || !info.getComponents() || info.getComponents()->empty()) {
    setStatus(ctx, 0, nullptr);
    return;
  }
  auto parent = info.getParent();
  const StrPtr& parentUri = parent.getUri();
  if (!parentUri || parentUri->empty()) {
    setStatus(ctx, QvfsxErrorCode::kInvalidPath, text("Parent path is empty."));
    return;
  }
  auto invalidate = std::make_shared<QvfsxNssInvalidSyncRecordRequestProto>();
  invalidate->setRequestHeaderData(makeHeaderData(context));
  invalidate->setPath(parentUri);
  last = send(runtime, kInvalidSyncRecordMethod, invalidate);
  setStatus(ctx, last->getErrorCode(), last->getErrorMessage());
}

/*
 * Holds the non-template steps that metadata calls go through: entry, path resolution, permission
 * check, choice of store and admission of batch tasks. enter must succeed first, because it sets
 * the context that the later steps use unchecked. A failing step leaves its reason in the caller's
 * handle context and returns null or false, so callers only need to stop.
 */
#include "core/meta/unified_meta_call_frame.h"

#include <cstdlib>

#include "core/common/unified_path_util.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"

UnifiedMetaCallFrame::UnifiedMetaCallFrame(HandleCtxPtr ctx) : _ctx(std::move(ctx)) {}

bool UnifiedMetaCallFrame::enter() {
  // With no handle context there is nowhere to put a status, so this failure is only logged.
  if (!_ctx) {
    LOG(ERROR) << "ctx is NULL";
    return false;
  }
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(_ctx);
  _context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  if (!_context) {
    _ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "handle context is not a unified store handle context");
    return false;
  }
  // Counted before the closing flag is read, so the close sequence waits for every call that
  // gets past the check.
  _entrance.emplace(_context);
  if (_context->isClosing()) {
    LOG(WARNING) << kClosingLog;
    _ctx->setError(QvoStatusCode::NOT_SUPPORTED, UnifiedStoreContext::kClosingMessage);
    return false;
  }
  return true;
}

UnifiedMetaCallFrame::StrPtr UnifiedMetaCallFrame::resolve(const StrPtr& path, Resolve mode) {
  std::shared_ptr<QvoPath> resolved = mode == Resolve::kKeepFsx ? _context->resolveUriAllowFsxKeep(_ctx, path)
                                                                 : _context->resolveUri(_ctx, path);
  // The status is tested before the pointer, so an error set during resolution is not overwritten
  // by the general invalid-path one.
  if (!_ctx->isOk()) return nullptr;
  if (!resolved) {
    _ctx->setError(QvoStatusCode::INVALID_PATH, "url is NULL");
    return nullptr;
  }
  StrPtr text = resolved->toString();
  if (QvoStrUtil::isEmpty(text)) {
    _ctx->setError(QvoStatusCode::INVALID_PATH, "invalid path");
    return nullptr;
  }
  return text;
}

bool UnifiedMetaCallFrame::preHook(const StrPtr& resolved, int8_t actionType, ProviderOptionsPtr* providerOptions) {
  ProviderOptionsPtr options = _context->checkPermissionPreHook(_ctx, resolved, actionType);
  if (!_ctx->isOk()) return false;
  // Batch admission passes null here, and the provider options are then dropped.
  if (providerOptions) *providerOptions = std::move(options);
  return true;
}

std::shared_ptr<QvoStore> UnifiedMetaCallFrame::backend(const StrPtr& resolved) {
  auto store = _context->getOrCreateRealSystem(_ctx, resolved);
  if (!_ctx->isOk()) return nullptr;
  // Covers a store that is missing although no error was set; the caller must never see null with
  // a good status.
  if (!store) {
    _ctx->setError(QvoStatusCode::CREATE_SYSTEM_FAILED, "create real system failed for path " +
                                                            std::string(QvoStrUtil::toPrint(resolved)));
    return nullptr;
  }
  return store;
}

std::shared_ptr<QvoStore> UnifiedMetaCallFrame::cacheStore() {
  // A cache client whose start failed reports that failure, not its missing operations.
  auto cache = _context->getFsxSystem(_ctx);
  if (!_ctx->isOk()) return nullptr;
  if (!cache) _ctx->setError(QvoStatusCode::NOT_SUPPORTED, "cache client is not available");
  return cache;
}

std::shared_ptr<QvoListDirResult> UnifiedMetaCallFrame::listMountPoints(const StrPtr& path) {
  auto cache = cacheStore();
  if (!cache) return nullptr;
  auto options = std::make_shared<QvoListMountPointsUnderPathOptions>();
  options->setPath(path);
  RunOutcome outcome = RunOutcome::kNotRun;
  // The final mode copies any status, so "no cache set" (1007) counts as a failure here and does
  // not lead to a fallback.
  auto call = run(cache, &QvoCacheOperation::listMountPointsUnderPathCall, options, RunMode::kFinal, &outcome);
  if (outcome != RunOutcome::kOk || !call) return nullptr;
  // This may be null while the status is good, so callers have to check ok() as well as the
  // pointer.
  return call->getResult();
}

// Each task runs the full resolve, permission and back-end steps, even though only the first
// task's store is kept to run the batch. The order matters: the permission check and the store
// lookup both work on the resolved path.
UnifiedMetaCallFrame::StrPtr UnifiedMetaCallFrame::admitBatchPath(const StrPtr& path, int8_t actionType,
                                                                 BatchTarget* target) {
  StrPtr resolved = resolve(path, Resolve::kPlain);
  if (!resolved) return nullptr;
  if (!preHook(resolved, actionType, nullptr)) return nullptr;
  auto store = backend(resolved);
  if (!store) return nullptr;
  std::string type = storeTypeOf(store);
  if (!target->set) {
    target->store = store;
    target->root = rootOf(*resolved);
    target->type = type;
    target->set = true;
    return resolved;
  }
  checkSameTypeRoot(_ctx, target->root, target->type.c_str(), *resolved, type.c_str());
  if (!_ctx->isOk()) return nullptr;
  return resolved;
}

std::string UnifiedMetaCallFrame::rootOf(const std::string& uri) {
  QvcomFastUrl url(uri);
  // An empty root stands for a text that does not parse.
  return url.isValid() ? url.getRoot() : std::string();
}

std::string UnifiedMetaCallFrame::storeTypeOf(const std::shared_ptr<QvoStore>& store) {
  if (!store) return std::string();
  auto context = store->getStoreContext();
  if (!context || !context->getInitConfig()) return std::string();
  const char* type = context->getInitConfig()->type();
  return type ? std::string(type) : std::string();
}

void UnifiedMetaCallFrame::checkSameTypeRoot(const std::shared_ptr<QvoHandleCtx>& ctx, const std::string& root,
                                             const char* type, const std::string& path, const char* realType) {
  // Null type names count as empty strings, so they can be compared and printed.
  const std::string first = type ? type : "";
  const std::string other = realType ? realType : "";
  if (first != other) {
    ctx->setError(QvoStatusCode::INVALID_VALUE,
                  "all path must be under the same store systems. type=" + first + ", realType=" + other);
    return;
  }
  // Reached only when the types match, so a path that differs in both is reported for its type.
  if (rootOf(path) != root) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "all path must be under the same root. root=" +
                                                    unified_path::printable(root) + ", path=" +
                                                    unified_path::printable(path));
  }
}

void UnifiedMetaCallFrame::refuse(const std::shared_ptr<QvoStoreHandleCtx>& storeCtx) {
  LOG(WARNING) << QvoStrUtil::toPrint(storeCtx->getErrMsg());
  UnifiedStoreContext::copyHandleCtxError(storeCtx, _ctx);
  // Makes sure a refusal never leaves the caller with a success status, even if the store's
  // context carried no error.
  if (_ctx->isOk()) _ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store refused the operation");
}

void UnifiedMetaCallFrame::waitForCall(const std::shared_ptr<QvoOperationCall>& call) {
  // A call without an event is taken as already finished. run() reads the status after this wait,
  // since a store may work on its own thread.
  if (call && call->getCallEvent()) call->getCallEvent()->wait();
}

void UnifiedMetaCallFrame::abortNoStore() {
  LOG(ERROR) << "realStoreSystem is NULL";
  // Ends the whole process; run() comes here when the store behind a fresh handle context can no
  // longer be locked.
  std::abort();
}

namespace unified_batch {

void fail(const std::shared_ptr<QvoHandleCtx>& ctx, const char* message) {
  LOG(WARNING) << message;
  // The context may be null, in which case the message is only logged.
  if (ctx) ctx->setError(QvoStatusCode::IO_ERROR, message);
}

void failEmptyTaskList(const std::shared_ptr<QvoHandleCtx>& ctx) {
  LOG(WARNING) << kTaskListEmptyLog;
  if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, kTaskListEmpty);
}

}  // namespace unified_batch

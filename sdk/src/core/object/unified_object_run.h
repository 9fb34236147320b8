// Steps of a unified object call: entry, path resolution, permission pre-hook, the private copy
// of the caller's record, and the run of the same operation on the back end that serves the path
// (or on the cache system) through a handle context of that store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/unified_store_context.h"
#include "core/io/unified_call_support.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"

class UnifiedObjectRun {
 public:
  using HandleCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using StrPtr = std::shared_ptr<std::string>;
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;

  template <typename CallT, typename OptionsT>
  using Maker = std::shared_ptr<CallT> (QvoObjectOperation::*)(HandleCtxPtr, std::shared_ptr<OptionsT>);

  // One run of a call on one store.
  template <typename CallT>
  struct StoreRun {
    std::shared_ptr<CallT> call;  // null when the store built none
    HandleCtxPtr storeCtx;        // the store's handle context of the run
    bool hasFamily = false;       // the store offers the object family
  };

  explicit UnifiedObjectRun(const HandleCtxPtr& ctx) : _ctx(ctx), _entry(ctx) {}
  UnifiedObjectRun(const UnifiedObjectRun&) = delete;
  UnifiedObjectRun& operator=(const UnifiedObjectRun&) = delete;

  // Entry and closing check; false with the failure in the caller's context.
  bool enter() { return _entry.enter(); }
  const std::shared_ptr<UnifiedStoreContext>& context() const { return _entry.context(); }
  bool ok() const { return _ctx->isOk(); }
  // The resolved path text of the last back-end lookup; null before any.
  const StrPtr& lastPathText() const { return _lastPathText; }

  // The resolved path of a URI text; null with 4112 in the caller's context.
  std::shared_ptr<QvoPath> resolve(const StrPtr& uri) {
    std::shared_ptr<QvoPath> path = context()->resolveUri(_ctx, uri);
    if (!ok()) return nullptr;
    if (path == nullptr) {
      _ctx->setError(QvoStatusCode::INVALID_PATH, "url is not valid");
      return nullptr;
    }
    return path;
  }

  // The permission pre-hook; false with its failure in the caller's context.
  bool preHook(const StrPtr& pathText, int8_t actionType, ProviderOptionsPtr* providerOptions) {
    ProviderOptionsPtr options = context()->checkPermissionPreHook(_ctx, pathText, actionType);
    if (!ok()) return false;
    if (providerOptions != nullptr) *providerOptions = std::move(options);
    return true;
  }

  // The back end that serves a resolved path text; null with the failure in the caller's context.
  std::shared_ptr<QvoStore> backend(const StrPtr& pathText) {
    _lastPathText = pathText;
    std::shared_ptr<QvoStore> store = context()->getOrCreateRealSystem(_ctx, pathText);
    if (!ok()) return nullptr;
    if (store == nullptr) {
      _ctx->setError(QvoStatusCode::CREATE_SYSTEM_FAILED, "create real system failed for path " + unified_call::printableUri(pathText));
      return nullptr;
    }
    return store;
  }

  // Builds the operation's call on `store` with `options` and performs it; the caller's context
  // is not touched.
  template <typename CallT, typename OptionsT>
  static StoreRun<CallT> runOnStore(const std::shared_ptr<QvoStore>& store, Maker<CallT, OptionsT> maker,
                                    const std::shared_ptr<OptionsT>& options) {
    StoreRun<CallT> run;
    run.storeCtx = UnifiedStoreContext::createRealHandleCtx(store, nullptr);
    std::shared_ptr<QvoStore> locked = unified_call::lockStoreOrAbort(run.storeCtx);
    auto family = std::dynamic_pointer_cast<QvoObjectOperation>(locked->getStoreOperation(QvoObjectOperation::kFamily));
    if (family == nullptr) return run;
    run.hasFamily = true;
    std::shared_ptr<CallT> call = ((*family).*maker)(run.storeCtx, options);
    if (call == nullptr || !run.storeCtx->isOk()) return run;
    run.call = std::move(call);
    locked->perform(run.storeCtx, run.call);
    unified_call::awaitBackendRun(run.call);
    return run;
  }

  // The operation on the back end of `pathText`: its status (success included) replaces the
  // caller's. Returns the performed call; null when none was performed.
  template <typename CallT, typename OptionsT>
  std::shared_ptr<CallT> runOnBackend(const StrPtr& pathText, Maker<CallT, OptionsT> maker,
                                      const std::shared_ptr<OptionsT>& options, const char* operation) {
    std::shared_ptr<QvoStore> store = backend(pathText);
    if (store == nullptr) return nullptr;
    StoreRun<CallT> run = runOnStore(store, maker, options);
    if (!run.hasFamily) {
      unified_call::refuseMissingFamily(_ctx, operation);
      return nullptr;
    }
    if (!unified_call::acceptBuilt(run.call != nullptr, run.storeCtx, _ctx, operation)) return nullptr;
    UnifiedStoreContext::copyHandleCtxError(run.storeCtx, _ctx);
    return run.call;
  }

  // The common shape of a single-path object call: resolve the record's path, ask the pre-hook,
  // copy the record (bucket, object key when `setKey`, provider options set on the copy only)
  // and run the operation on the back end. `prepared`, when given, receives the copy.
  template <typename CallT, typename OptionsT>
  std::shared_ptr<CallT> single(const std::shared_ptr<OptionsT>& options, int8_t actionType, bool setKey,
                                Maker<CallT, OptionsT> maker, const char* operation,
                                std::shared_ptr<OptionsT>* prepared = nullptr) {
    if (!enter()) return nullptr;
    std::shared_ptr<QvoPath> path = resolve(options->getPath());
    if (path == nullptr) return nullptr;
    StrPtr pathText = path->toString();
    ProviderOptionsPtr providerOptions;
    if (!preHook(pathText, actionType, &providerOptions)) return nullptr;
    auto copy = std::make_shared<OptionsT>(*options);
    copy->setBucket(context()->servedBucketOfPath(pathText));
    if (setKey) copy->setObjectKey(path->getObjectKey());
    copy->setProviderOptions(providerOptions);
    if (prepared != nullptr) *prepared = copy;
    return runOnBackend(pathText, maker, copy, operation);
  }

 private:
  HandleCtxPtr _ctx;
  unified_call::Entry _entry;
  StrPtr _lastPathText;
};

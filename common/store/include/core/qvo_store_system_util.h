// Steps every back-end store system shares: the creation function of the store repository, the
// table of operation groups by family, the capability test and perform.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_store_operation.h"

namespace qvo_store_util {

// The repository identity of a store: the prefix, then "." and the configuration's cache key when
// it has one. Without a configuration: the prefix alone, with 4120 "config is null" in ctx.
inline std::string identity(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                            const char* prefix) {
  std::string identity = prefix;
  if (config == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return identity;
  }
  auto key = config->getCacheKey();
  if (key != nullptr && !key->empty()) identity += "." + *key;
  return identity;
}

// A new store of type System on the configuration and its URI, initialised for the
// configuration's login user with a handle context of its own. Null without a configuration (ctx
// untouched) or when init fails (init's code and message copied into ctx).
template <typename System>
std::shared_ptr<QvoStore> createInitialised(const std::shared_ptr<QvoHandleCtx>& ctx,
                                            const std::shared_ptr<QvoStoreConfig>& config) {
  if (config == nullptr) return nullptr;
  auto store = std::make_shared<System>(config, config->getUri());
  auto storeCtx = store->createStoreHandleCtx(nullptr);
  store->init(storeCtx, config->getLoginUser());
  if (!storeCtx->isOk()) {
    if (ctx != nullptr) ctx->setError(storeCtx->getErrCode(), storeCtx->getErrMsg());
    return nullptr;
  }
  return store;
}

// Puts the group into the slot of its family when the family is accepted and the slot is still
// empty (the first registration wins); false otherwise.
template <typename Accept>
bool putInSlot(std::vector<std::shared_ptr<QvoStoreOperation>>* slots, std::shared_ptr<QvoStoreOperation> operation,
               Accept accept) {
  if (operation == nullptr || slots == nullptr) return false;
  const int family = operation->getStoreCap();
  if (family < 0 || static_cast<size_t>(family) >= slots->size() || !accept(static_cast<int16_t>(family))) {
    return false;
  }
  auto& slot = (*slots)[static_cast<size_t>(family)];
  if (slot != nullptr) return false;
  slot = std::move(operation);
  return true;
}

// The group of a family from the table: null before a successful init, for a family outside the
// table and for an empty slot.
inline std::shared_ptr<QvoStoreOperation> operationOf(
    const std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>>& slots, int family, bool initialized) {
  if (!initialized || slots == nullptr) return nullptr;
  if (family < 0 || static_cast<size_t>(family) >= slots->size()) return nullptr;
  return (*slots)[static_cast<size_t>(family)];
}

// hasCapOf of a store whose families `accept` tells: false for another family or one without a
// group; true without a store context to ask; otherwise the context's answer.
template <typename Accept>
bool hasCapOf(QvoStore& store, const std::shared_ptr<QvoStoreHandleCtx>& ctx, int capId,
              std::shared_ptr<std::string> path, Accept accept) {
  const auto family = static_cast<int16_t>(capId >> 16);
  if (!accept(family) || store.getStoreOperation(family) == nullptr) return false;
  auto context = ctx != nullptr ? ctx->getStoreContext() : nullptr;
  if (context == nullptr) return true;
  return context->hasCapOf(ctx, capId, std::move(path));
}

// perform of a store: a call with a completion callback runs asynchronously; with `async` (the
// store's asynchronous setting) a call without one runs asynchronously too and perform waits for
// it, so the caller finds the outcome when perform returns; otherwise it runs on the caller's
// thread.
inline void perform(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoOperationCall>& call,
                    bool async) {
  if (call == nullptr) return;
  if (call->getCallback()) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
    return;
  }
  if (async) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
    call->wait(ctx);
    return;
  }
  call->execute(ctx);
}

}  // namespace qvo_store_util

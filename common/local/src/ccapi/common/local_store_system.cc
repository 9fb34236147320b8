/*
 * Plugs the local file system into the store framework and dispatches calls to it. A Registrator
 * makes the identity and create functions known to the repository under one type key. init fills
 * the operation table and then loads the store context; until that has succeeded,
 * getStoreOperation hands out nothing, and hasCapOf, which relies on it, denies everything.
 * perform decides on which path a call runs, using the async setting of the store's own context,
 * which the handle contexts made here share.
 */
#include "local/local_store_system.h"

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_io_operation.h"
#include "ccapi/common/local_meta_operation.h"
#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_store_handle_ctx.h"
#include "core/qvo_io_operation_call.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"
#include "local/local_store_config.h"

LocalStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  repository->registerIdentityFunc(LocalStoreConfig::kType, &LocalStoreSystem::identify);
  repository->registerCreateFunc(LocalStoreConfig::kType, &LocalStoreSystem::create);
}

LocalStoreSystem::LocalStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _storeContext(std::make_shared<LocalStoreContext>(std::move(config), std::move(uri))) {}

LocalStoreSystem::~LocalStoreSystem() = default;

std::string LocalStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  if (config == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return std::string();
  }
  // The identity is the type key, with "." and the cache key added when there is one: a cache key
  // "a" gives the type key followed by ".a", while an absent and an empty key both give the bare
  // type key.
  std::string identity = LocalStoreConfig::kType;
  auto key = config->getCacheKey();
  if (key != nullptr && !key->empty()) identity += "." + *key;
  return identity;
}

std::shared_ptr<QvoStore> LocalStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                   std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<LocalStoreSystem>(ctx, config);
}

void LocalStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The table must exist before the two registrations below, which store into it; slots nobody
  // fills stay null.
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<LocalMetaOperation>());
  registerStoreOperation(std::make_shared<LocalIOOperation>());

  auto storeContext = ctx != nullptr ? ctx->getStoreContext() : nullptr;
  // The context carried by the call takes precedence; the store's own one is used only when the
  // call brings none.
  if (storeContext == nullptr) storeContext = _storeContext;
  storeContext->init(ctx, std::move(user));
  // An error recorded in ctx while loading leaves the flag as it was, so a first init that fails
  // keeps the operations out of reach although they are registered.
  if (ctx == nullptr || ctx->isOk()) _initialized = true;
}

void LocalStoreSystem::stop(std::shared_ptr<QvoStoreHandleCtx>) {}

void LocalStoreSystem::destroy(std::shared_ptr<QvoStoreHandleCtx>) {}

bool LocalStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation), &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> LocalStoreSystem::getStoreOperation(int family) {
  if (!_initialized || _operations == nullptr) return nullptr;
  // The range is checked before the cast, since a negative family would otherwise become a huge
  // index.
  if (family < 0 || family >= kOperationSlots) return nullptr;
  return (*_operations)[static_cast<size_t>(family)];
}

bool LocalStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  const int16_t family = getStoreCap(capId);
  if (!checkStoreCap(family)) return false;
  if (getStoreOperation(family) == nullptr) return false;
  auto storeContext = ctx != nullptr ? std::dynamic_pointer_cast<LocalStoreContext>(ctx->getStoreContext()) : nullptr;
  // Without a local context there is no capability set to consult, so a registered operation for
  // the family is enough.
  if (storeContext == nullptr) return true;
  return storeContext->hasCapOf(ctx, capId, std::move(path));
}

void LocalStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  if (call == nullptr) return;
  // With a callback the call is only started here, and perform returns without waiting for its
  // result.
  if (call->getCallback()) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
    return;
  }
  if (_storeContext->isAsync()) {
    // Stream calls run asynchronously as a copy whose result only a callback receives; run them
    // here so that their result lands in the caller's call, as it does for the other calls.
    if (std::dynamic_pointer_cast<QvoIOOperationCall>(call) == nullptr) {
      call->setHandleCtx(ctx);
      call->asyncExecute(ctx);
      // The caller gave no callback and expects the result on return, so the asynchronous run is
      // waited for.
      call->wait(ctx);
      return;
    }
  }
  call->execute(ctx);
}

std::shared_ptr<QvoStoreContext> LocalStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> LocalStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // The handle context gets a weak reference and so does not keep the store alive. A stream
  // context of another kind is passed on as empty.
  return std::make_shared<LocalStoreHandleCtx>(weak_from_this(), _storeContext,
                                               std::dynamic_pointer_cast<LocalIOContext>(io));
}

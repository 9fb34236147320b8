/*
 * Plugs authorization into the store framework as a store type with a single operation family. The
 * registrator hands the repository the functions that identify and create such stores; init then
 * fills the operation slots, initialises the store context and sets up the credential provider.
 * Operations become visible only when all of that has succeeded. Calls made from an operation run
 * through perform, which picks synchronous or asynchronous execution, while connections and
 * settings live in the shared store context.
 */
#include "auth/client/qvauth_store_system.h"

#include "auth/client/qvauth_check_permission_call.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/client/qvauth_store_context.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"

QvauthStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  repository->registerIdentityFunc(kType, &QvauthStoreSystem::identify);
  repository->registerCreateFunc(kType, &QvauthStoreSystem::create);
}

QvauthStoreSystem::QvauthStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _storeContext(std::make_shared<QvauthStoreContext>(std::move(config), std::move(uri))) {}

QvauthStoreSystem::~QvauthStoreSystem() = default;

std::string QvauthStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::identity(ctx, config, "TYPE:QvauthStore");
}

std::shared_ptr<QvoStore> QvauthStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                    std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<QvauthStoreSystem>(ctx, config);
}

void QvauthStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The slots start as null pointers and are indexed by operation family, so a family without an
  // operation reads as null.
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<QvauthOperation>());
  auto storeContext = ctx ? std::dynamic_pointer_cast<QvauthStoreContext>(ctx->getStoreContext()) : nullptr;
  // Contexts from createStoreHandleCtx carry _storeContext already; the fallback serves those that
  // carry no authorization context.
  if (!storeContext) storeContext = _storeContext;
  storeContext->init(ctx, std::move(user));
  if (!ctx->isOk()) return;
  using C = QvauthRangerProviderConstants;
  auto options = std::make_shared<QvoAuthStsCredentialsProviderOptions>(
      std::make_shared<std::string>(std::string(C::PLUGIN_COMMON_PREFIX) + C::PLUGIN_NAME),
      std::make_shared<std::string>("JSON"));
  // Runs after the context's init because it is given that context, whose configuration and
  // connector are set up there.
  auto outcome = QvauthRangerProviderUtils::init(storeContext, options);
  if (!outcome->isOk()) {
    ctx->setError(outcome->getErrCode(), outcome->getErrMsg());
    return;
  }
  // Set last, so after a failed init getStoreOperation keeps returning null and hasCapOf keeps
  // returning false.
  _initialized = true;
}

// Does nothing: the connector and the backend service are stopped in destroy.
void QvauthStoreSystem::stop(std::shared_ptr<QvoStoreHandleCtx>) {}

void QvauthStoreSystem::destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) { _storeContext->destroy(ctx); }

bool QvauthStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation),
                                   [](int16_t family) { return family == QvoAuthOperation::kFamily; });
}

bool QvauthStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  // The family sits in the bits above the low 16: 262145 >> 16 is 4.
  const int family = capId >> 16;
  if (family != QvoAuthOperation::kFamily) return false;
  if (!getStoreOperation(family)) return false;
  auto context = ctx ? ctx->getStoreContext() : nullptr;
  // Without a store context to ask, a registered family is enough for a yes; otherwise the
  // context's capability set decides.
  if (!context) return true;
  return context->hasCapOf(ctx, capId, std::move(path));
}

void QvauthStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  // A null call leaves ctx as it was.
  if (!call) return;
  const bool hasCallback = static_cast<bool>(call->getCallback());
  // A callback forces asynchronous execution even when the store is configured as synchronous, and
  // perform then returns without waiting for the verdict.
  if (hasCallback || _storeContext->isAsync()) {
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
    // Without a callback the caller reads the verdict from ctx as soon as perform returns.
    if (!hasCallback) call->wait(ctx);
    return;
  }
  call->execute(ctx);
}

std::shared_ptr<QvoStoreOperation> QvauthStoreSystem::getStoreOperation(int family) {
  // The range check keeps a family taken from a caller's id from indexing outside the slots.
  if (!_initialized || !_operations || family < 0 || family >= kOperationSlots) return nullptr;
  return (*_operations)[static_cast<size_t>(family)];
}

std::shared_ptr<QvoStoreContext> QvauthStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> QvauthStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // The store is passed as a weak pointer, so the handle context does not keep it alive through
  // it. A null io, or one of another type, is passed on as null.
  return std::make_shared<QvauthStoreHandleCtx>(weak_from_this(), _storeContext,
                                                std::dynamic_pointer_cast<QvauthIOContext>(io));
}

#include "ccapi/marsk/marsk_volume_store_system.h"

#include "ccapi/marsk/marsk_volume_io_context.h"
#include "ccapi/marsk/marsk_volume_io_operation.h"
#include "ccapi/marsk/marsk_volume_meta_operation.h"
#include "ccapi/marsk/marsk_volume_store_config.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"

MarskVolumeStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  repository->registerIdentityFunc(MarskVolumeStoreConfig::kType, &MarskVolumeStoreSystem::identify);
  repository->registerCreateFunc(MarskVolumeStoreConfig::kType, &MarskVolumeStoreSystem::create);
}

MarskVolumeStoreSystem::MarskVolumeStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _storeContext(std::make_shared<MarskVolumeStoreContext>(std::move(config), std::move(uri))) {}

MarskVolumeStoreSystem::~MarskVolumeStoreSystem() = default;

std::string MarskVolumeStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::identity(ctx, config, MarskVolumeStoreConfig::kType);
}

std::shared_ptr<QvoStore> MarskVolumeStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                         std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<MarskVolumeStoreSystem>(ctx, config);
}

void MarskVolumeStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<MarskVolumeMetaOperation>());
  registerStoreOperation(std::make_shared<MarskVolumeIOOperation>());
  if (ctx == nullptr) ctx = createStoreHandleCtx(nullptr);
  _storeContext->init(ctx, std::move(user));
  if (ctx->isOk()) _initialized = true;
}

void MarskVolumeStoreSystem::stop(std::shared_ptr<QvoStoreHandleCtx>) {}

void MarskVolumeStoreSystem::destroy(std::shared_ptr<QvoStoreHandleCtx>) {}

bool MarskVolumeStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation), &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> MarskVolumeStoreSystem::getStoreOperation(int family) {
  return qvo_store_util::operationOf(_operations, family, _initialized);
}

bool MarskVolumeStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId,
                                      std::shared_ptr<std::string> path) {
  return qvo_store_util::hasCapOf(*this, ctx, capId, std::move(path), &checkStoreCap);
}

void MarskVolumeStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  qvo_store_util::perform(ctx, call, _storeContext->isAsync());
}

qvrt::coro::Lazy<void> MarskVolumeStoreSystem::lazyPerform(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                           std::shared_ptr<QvoOperationCall> call) {
  if (call == nullptr) co_return;
  co_await call->lazyExecute(std::move(ctx));
}

std::shared_ptr<QvoStoreContext> MarskVolumeStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> MarskVolumeStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  return std::make_shared<MarskVolumeStoreHandleCtx>(weak_from_this(), _storeContext,
                                                     std::dynamic_pointer_cast<MarskVolumeIOContext>(io));
}

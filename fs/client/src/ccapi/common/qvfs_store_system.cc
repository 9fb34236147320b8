#include "ccapi/common/qvfs_store_system.h"

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/io/qvfs_io_context.h"
#include "ccapi/io/qvfs_io_operation.h"
#include "ccapi/meta/qvfs_meta_operation.h"
#include "core/io/qvfs_lease_renewer.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"

namespace {

constexpr const char* kIdentityPrefix = "TYPE:QvfsStore";

}  // namespace

QvfsStoreSystem::Registrator QvfsStoreSystem::_registrator;

QvfsStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  repository->registerIdentityFunc(QvfsStoreConfig::kType, &QvfsStoreSystem::identify);
  repository->registerCreateFunc(QvfsStoreConfig::kType, &QvfsStoreSystem::create);
}

QvfsStoreSystem::QvfsStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _storeContext(std::make_shared<QvfsStoreContext>(std::move(config), std::move(uri))) {}

QvfsStoreSystem::~QvfsStoreSystem() = default;

std::string QvfsStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::identity(ctx, config, kIdentityPrefix);
}

std::shared_ptr<QvoStore> QvfsStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                  std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<QvfsStoreSystem>(ctx, config);
}

void QvfsStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<QvfsMetaOperation>());
  registerStoreOperation(std::make_shared<QvfsIOOperation>());
  if (ctx == nullptr) ctx = createStoreHandleCtx(nullptr);
  auto context = ctx->getStoreContext();
  if (context == nullptr) context = _storeContext;
  context->init(ctx, std::move(user));
  if (ctx->isOk()) _initialized = true;
}

void QvfsStoreSystem::destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Leases of streams left open are no longer renewed: the renewal thread ends with the last store.
  QvfsLeaseRenewer::GetLeaseRenewer().forgetStore(this);
  _storeContext->destroy(std::move(ctx));
}

bool QvfsStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation), &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> QvfsStoreSystem::getStoreOperation(int family) {
  return qvo_store_util::operationOf(_operations, family, _initialized);
}

bool QvfsStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return qvo_store_util::hasCapOf(*this, ctx, capId, std::move(path), &checkStoreCap);
}

void QvfsStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  qvo_store_util::perform(ctx, call, _storeContext->isAsync());
}

std::shared_ptr<QvoStoreContext> QvfsStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> QvfsStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // Only a stream of this store is kept: another store's stream has no reader or writer here.
  return std::make_shared<QvfsStoreHandleCtx>(weak_from_this(), _storeContext,
                                              std::dynamic_pointer_cast<QvfsIOContext>(std::move(io)));
}

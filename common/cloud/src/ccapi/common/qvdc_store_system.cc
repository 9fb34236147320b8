/*
 * Makes the object store available under its config type and ties together the store context, the
 * table of operations and the handle contexts. A static registrator hands identify() and create()
 * to the repository, so the store can be built by type. init() has to fill the operation table and
 * initialise the store context before operations are asked for, since getStoreOperation() passes
 * on whether that succeeded.
 */
#include "ccapi/common/qvdc_store_system.h"

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/io/qvdc_io_operation.h"
#include "ccapi/meta/qvdc_meta_operation.h"
#include "ccapi/object/qvdc_object_operation.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"

namespace {

constexpr const char* kIdentityPrefix = "TYPE:QvdcStore";

}  // namespace

// Defined for the side effect of its constructor, which does the registration during static
// initialisation.
QvdcStoreSystem::Registrator QvdcStoreSystem::_registrator;

QvdcStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  repository->registerIdentityFunc(QvdcStoreConfig::kType, &QvdcStoreSystem::identify);
  repository->registerCreateFunc(QvdcStoreConfig::kType, &QvdcStoreSystem::create);
}

QvdcStoreSystem::QvdcStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _storeContext(std::make_shared<QvdcStoreContext>(std::move(config), std::move(uri))) {}

QvdcStoreSystem::~QvdcStoreSystem() = default;

std::string QvdcStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::identity(ctx, config, kIdentityPrefix);
}

std::shared_ptr<QvoStore> QvdcStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                  std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<QvdcStoreSystem>(ctx, config);
}

void QvdcStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The table must exist first, because registerStoreOperation() writes into it; a second init()
  // would start from a fresh table.
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<QvdcObjectOperation>());
  registerStoreOperation(std::make_shared<QvdcMetaOperation>());
  registerStoreOperation(std::make_shared<QvdcIOOperation>());

  // With no context given, a local one collects the errors, and the outcome is kept only in
  // _initialized.
  if (ctx == nullptr) ctx = createStoreHandleCtx(nullptr);
  auto context = ctx->getStoreContext();
  // A context that carries no store context falls back to the one made in the constructor.
  if (context == nullptr) context = _storeContext;
  context->init(ctx, std::move(user));
  _initialized = ctx->isOk();
}

bool QvdcStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation), &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> QvdcStoreSystem::getStoreOperation(int family) {
  return qvo_store_util::operationOf(_operations, family, _initialized);
}

bool QvdcStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return qvo_store_util::hasCapOf(*this, ctx, capId, std::move(path), &checkStoreCap);
}

void QvdcStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  qvo_store_util::perform(ctx, call, _storeContext->isAsync());
}

qvrt::coro::Lazy<void> QvdcStoreSystem::lazyPerform(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                    std::shared_ptr<QvoOperationCall> call) {
  // A null call finishes at once and sets no error.
  if (call == nullptr) co_return;
  // Both pointers are taken by value, so the coroutine frame keeps them alive across suspension.
  co_await call->lazyExecute(std::move(ctx));
}

std::shared_ptr<QvoStoreContext> QvdcStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> QvdcStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // weak_from_this() gives a usable pointer only while the system is owned by a shared_ptr. An io
  // context of another kind is passed on as null.
  return std::make_shared<QvdcStoreHandleCtx>(weak_from_this(), _storeContext,
                                              std::dynamic_pointer_cast<QvdcIOContext>(io));
}

/*
 * Ties the cache client into the store framework: a Registrator registers the identity and create
 * functions, and a store system owns the client runtime, the store context and the table of
 * operations. init starts the runtime, checks the namespace connection, fills the table,
 * initialises the context and then records whether all of it succeeded. Later requests find their
 * operation through getStoreOperation and run through perform.
 */
#include "ccapi/common/qvfsx_store_system.h"

#include "ccapi/cache/qvfsx_cache_operation.h"
#include "ccapi/io/qvfsx_io_operation.h"
#include "ccapi/meta/qvfsx_meta_operation.h"
#include "ccapi/object/qvfsx_object_operation.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_timer_service.h"
#include "client/qvfsx_store_config.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "core/qvo_store_system_util.h"
#include "core/qvo_str_util.h"
#include "p2p/qvfsx_p2p_start.h"

namespace {

// The setting as a host names it in the store options.
constexpr const char* kNamespaceAddressKey = "fs.vozedevo.namespace.rpc.address";
constexpr int32_t kServerNotConnected = 11007;

}  // namespace

QvfsxStoreSystem::Registrator::Registrator() {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  // Both functions are registered under the same kType, so the repository can identify and create
  // this kind of store.
  repository->registerIdentityFunc(kType, &QvfsxStoreSystem::identify);
  repository->registerCreateFunc(kType, &QvfsxStoreSystem::create);
}

QvfsxStoreSystem::QvfsxStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _runtime(std::make_shared<QvfsxClientMain>(config, QvfsxP2PStart::engineMaker())) {
  // The runtime took its copy of config in the initializer list, so config can be moved from here;
  // the other way round the runtime would get a null pointer.
  _storeContext = std::make_shared<QvfsxContext>(_runtime, std::move(config), std::move(uri));
}

// Stopped explicitly, because the store context was given the same shared runtime and a holder of
// that context can outlive this object.
QvfsxStoreSystem::~QvfsxStoreSystem() { _runtime->stop(); }

std::string QvfsxStoreSystem::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::identity(ctx, config, "TYPE:QvfsxStore");
}

std::shared_ptr<QvoStore> QvfsxStoreSystem::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                   std::shared_ptr<QvoStoreConfig> config) {
  return qvo_store_util::createInitialised<QvfsxStoreSystem>(ctx, config);
}

void QvfsxStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The steps below dereference ctx. With a context made here the caller sees no error text, and
  // the outcome shows in _initialized.
  if (ctx == nullptr) ctx = createStoreHandleCtx(nullptr);
  // Each step runs whatever the one before left in ctx; the context's init stops at a failure.
  _runtime->init(user ? user->getUserName() : nullptr);
  _runtime->start(ctx);
  if (ctx->isOk()) {
    const auto settings = _runtime->getClientSessionConfig();
    const auto addresses = settings ? settings->getNamespaceAddresses() : nullptr;
    // A missing address is an error only when _namespaceRequired is set; otherwise the start goes
    // on without the connection check.
    if (QvoStrUtil::isEmpty(addresses)) {
      if (_namespaceRequired) QvoOptionCheckers::checkStringEmpty(ctx, kNamespaceAddressKey, "");
    } else if (const auto connector = _runtime->getNsConnector(); !connector || !connector->isConnected()) {
      // Without the namespace no product path resolves: the start fails rather than every call.
      const auto timer = connector ? connector->getTimerService() : nullptr;
      // The timer service supplies the last connect error; with no timer or an empty text the
      // message ends after the address, without a dangling comma.
      const std::string reason = timer ? timer->lastConnectError() : std::string();
      ctx->setError(kServerNotConnected, "server not connected: namespace service " + *addresses +
                                             (reason.empty() ? std::string() : ", " + reason));
    }
  }
  // The slots must exist before the registrations below, which write into this vector. They are
  // filled even after a failed start.
  _operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<QvfsxMetaOperation>());
  registerStoreOperation(std::make_shared<QvfsxIOOperation>());
  registerStoreOperation(std::make_shared<QvfsxObjectOperation>());
  registerStoreOperation(std::make_shared<QvfsxCacheOperation>());
  _storeContext->init(ctx, std::move(user));
  // Taken last, so an error from the start, the namespace check or the context's init leaves the
  // store uninitialised, and getStoreOperation passes that state on with each lookup.
  _initialized = ctx->isOk();
}

bool QvfsxStoreSystem::registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation) {
  return qvo_store_util::putInSlot(_operations.get(), std::move(operation), &checkStoreCap);
}

std::shared_ptr<QvoStoreOperation> QvfsxStoreSystem::getStoreOperation(int family) {
  return qvo_store_util::operationOf(_operations, family, _initialized);
}

bool QvfsxStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) {
  return qvo_store_util::hasCapOf(*this, ctx, capId, std::move(path), &checkStoreCap);
}

void QvfsxStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  // The store context decides whether the call runs asynchronously, not the caller.
  qvo_store_util::perform(ctx, call, _storeContext->isAsync());
}

std::shared_ptr<QvoStoreContext> QvfsxStoreSystem::getStoreContext() { return _storeContext; }

std::shared_ptr<QvoStoreHandleCtx> QvfsxStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // The store goes in as a weak pointer, so a handle context does not keep it alive through this
  // reference. An io context of another type becomes null in the cast.
  return std::make_shared<QvfsxStoreHandleCtx>(weak_from_this(), _storeContext,
                                               std::dynamic_pointer_cast<QvfsxIOContext>(io));
}

/*
 * Implements the front of the unified store: it keeps one operation group per family and leaves
 * start-up and path-dependent capability questions to its UnifiedStoreContext. Operation groups
 * are handed out only after init has succeeded with a handle context. A caller then takes a call
 * built by a group to perform, which runs it directly or asynchronously.
 */
#include "core/common/unified_store_system.h"

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"


// ---- store system ----------------------------------------------------------------------------------

UnifiedStoreSystem::UnifiedStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : storeContext(std::make_shared<UnifiedStoreContext>(std::move(config), std::move(uri))) {}

UnifiedStoreSystem::UnifiedStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri,
                                       void* javaVm)
    : storeContext(std::make_shared<UnifiedStoreContext>(std::move(config), std::move(uri), javaVm)) {}

// Handle contexts share the store context, so its close sequence starts when the last of these
// references goes, which may be later than this destructor.
UnifiedStoreSystem::~UnifiedStoreSystem() = default;

void UnifiedStoreSystem::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  // The vector is indexed by family number itself, so with families 1 to 5 and seven slots, slots
  // 0 and 6 stay null. It must exist before the registrations below, which otherwise return false.
  operations = std::make_shared<std::vector<std::shared_ptr<QvoStoreOperation>>>(kOperationSlots);
  registerStoreOperation(std::make_shared<UnifiedMetaOperation>());
  registerStoreOperation(std::make_shared<UnifiedIOOperation>());
  registerStoreOperation(std::make_shared<UnifiedObjectOperation>());
  registerStoreOperation(std::make_shared<UnifiedAuthOperation>());
  registerStoreOperation(std::make_shared<UnifiedCacheOperation>());
  // Without a handle context the groups are in place but the store context is not started, and
  // getStoreOperation keeps returning null.
  if (!ctx) return;
  auto context = std::dynamic_pointer_cast<UnifiedStoreContext>(ctx->getStoreContext());
  if (!context) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "unified store context is NULL");
    return;
  }
  context->init(ctx, std::move(user));
  // The context's init returns nothing, so success is read from ctx: an error held there leaves
  // the store uninitialized.
  if (ctx->isOk()) initialized = true;
}

// Neither stops the store: its graceful close runs when the store object itself goes (the
// context's destruction), once no holder and no call in flight is left.
void UnifiedStoreSystem::stop(std::shared_ptr<QvoStoreHandleCtx> ctx) {}

void UnifiedStoreSystem::destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) {}

bool UnifiedStoreSystem::registerStoreOperation(const std::shared_ptr<QvoStoreOperation>& operation) {
  if (!operation || !operations) return false;
  int16_t family = static_cast<int16_t>(operation->getStoreCap());
  if (!checkStoreCap(family)) return false;
  auto& slot = (*operations)[family];
  if (slot) return false;
  slot = operation;
  return true;
}

std::shared_ptr<QvoStoreOperation> UnifiedStoreSystem::getStoreOperation(int family) {
  if (!initialized || !operations || family < 0 || family >= static_cast<int>(operations->size())) return nullptr;
  return (*operations)[family];
}

bool UnifiedStoreSystem::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId,
                                  std::shared_ptr<std::string> path) {
  // The family sits in the upper 16 bits: 0x00020003 gives family 2 and operation 3. The context
  // below receives the whole id, not just the operation part.
  int16_t family = getStoreCap(capId);
  if (!checkStoreCap(family)) return false;
  if (!getStoreOperation(family)) return false;
  // With no context to ask, a registered group is enough for a yes.
  if (!ctx || !ctx->getStoreContext()) return true;
  auto context = std::dynamic_pointer_cast<UnifiedStoreContext>(ctx->getStoreContext());
  if (!context) return false;
  return context->hasCapOf(ctx, capId, std::move(path));
}

void UnifiedStoreSystem::perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) {
  if (!call) return;
  // The callback alone picks the mode. An asynchronous call gets its handle context stored first,
  // because asyncExecute may need it after this method has returned.
  if (!call->getCallback()) {
    call->execute(ctx);
    return;
  }
  call->setHandleCtx(ctx);
  call->asyncExecute(ctx);
}

std::shared_ptr<QvoStoreContext> UnifiedStoreSystem::getStoreContext() { return storeContext; }

std::shared_ptr<QvoStoreHandleCtx> UnifiedStoreSystem::createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) {
  // A stream context of another type is passed on as null rather than refused.
  return std::make_shared<UnifiedStoreHandleCtx>(weak_from_this(), storeContext,
                                                 std::dynamic_pointer_cast<UnifiedIOContext>(io));
}

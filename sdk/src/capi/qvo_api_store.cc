// Store lifecycle, handle contexts and their status, release of returned texts.
#include <cstdlib>
#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/common/unified_store_config.h"
#include "core/common/unified_store_context.h"
#include "core/common/unified_store_system.h"
#include "core/qvo_io_context.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_store_config.h"
#include "qvo_api.h"

namespace {

// The store handle object for `options`, its configuration holding a copy of the option map;
// `makeStore` builds the unified store from the configuration and the URI text.
template <typename MakeStore>
qvo_store_t createStore(const char* file, int line, qvo_options_t options, const char* uri, MakeStore makeStore) {
  // A null options handle ends the process here: fatal aborts, and an abort is not an exception,
  // so the guard around the export cannot turn it into a null handle.
  auto record = qvocapi::optionsOf(options);
  if (record == nullptr) qvocapi::fatal(file, line, qvocapi::kOptionsIsNull);
  auto holder = std::make_shared<QvoStoreWithConfig>();
  auto config = std::make_shared<UnifiedStoreConfig>();
  // Only the option map is taken; the record's callback context and slots play no part in a store.
  // A record without a map gives an empty configuration.
  if (record->options != nullptr) {
    const QvoOptions::Entries entries = record->options->getAll();
    for (const auto& [key, value] : entries) config->setString(key, value);
  }
  // The holder and the unified store share this one configuration object, which is filled before
  // either of them receives it.
  holder->setConfig(config);
  holder->setStore(makeStore(config, qvocapi::text(uri)));
  return qvocapi::newHandle<qvo_store_t>(std::move(holder));
}

// Prefers the store context set on the handle context and falls back to the one of its store, if
// that store still exists. It aborts when neither gives a context, and also when the one found is
// of another type, since the dynamic cast then yields null. The result is therefore never null.
std::shared_ptr<UnifiedStoreContext> requireUnifiedContext(const char* file, int line,
                                                           const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<QvoStoreContext> context = ctx->getStoreContext();
  if (context == nullptr) {
    if (auto store = ctx->getStoreSystem().lock()) context = store->getStoreContext();
  }
  auto unified = std::dynamic_pointer_cast<UnifiedStoreContext>(context);
  if (unified == nullptr) qvocapi::fatal(file, line, qvocapi::kUnifiedContextIsNull);
  return unified;
}

}  // namespace

extern "C" {

// No handle context exists yet that could carry a status, so guard gets a null one: an exception
// gives the host a null handle and no error code to read.
qvo_store_t qvo_createStore(qvo_options_t options, const char* uri) {
  return qvocapi::guard(QVO_CAPI_HERE, nullptr, static_cast<qvo_store_t>(nullptr), [&] {
    return createStore(QVO_CAPI_HERE, options, uri, [](std::shared_ptr<QvoStoreConfig> config, QvoSharedString text) {
      return std::make_shared<UnifiedStoreSystem>(std::move(config), std::move(text));
    });
  });
}

qvo_store_t qvo_createStoreJava(qvo_options_t options, const char* uri, void* javaVm) {
  return qvocapi::guard(QVO_CAPI_HERE, nullptr, static_cast<qvo_store_t>(nullptr), [&] {
    return createStore(QVO_CAPI_HERE, options, uri,
                       [javaVm](std::shared_ptr<QvoStoreConfig> config, QvoSharedString text) {
                         // The captured javaVm goes to the constructor as a third argument, the
                         // only difference from qvo_createStore.
                         return std::make_shared<UnifiedStoreSystem>(std::move(config), std::move(text), javaVm);
                       });
  });
}

qvo_handle_ctx_t qvo_createHandleCtx2(qvo_store_t store, qvo_io_context_t ioContext) {
  return qvocapi::guard(QVO_CAPI_HERE, nullptr, static_cast<qvo_handle_ctx_t>(nullptr), [&]() -> qvo_handle_ctx_t {
    auto holder = qvocapi::object<QvoStoreWithConfig>(store);
    // A null handle or a holder without a store gives null here, where exports that go through
    // requireStore abort.
    if (holder == nullptr || holder->getStore() == nullptr) return nullptr;
    // A null ioContext gives a null object, so qvo_createHandleCtx1 can share this path for
    // contexts without a stream.
    auto io = qvocapi::object<QvoIOContext>(ioContext);
    return qvocapi::newCtxHandle(holder->getStore()->createStoreHandleCtx(std::move(io)));
  });
}

qvo_handle_ctx_t qvo_createHandleCtx1(qvo_store_t store) { return qvo_createHandleCtx2(store, nullptr); }

void qvo_freeHandleCtx(qvo_handle_ctx_t ctx) { qvocapi::freeHandle<QvoStoreHandleCtx>(ctx); }

void qvo_init(qvo_handle_ctx_t ctx, const char* userName) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto store = qvocapi::requireStore(QVO_CAPI_HERE, caller);
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx,
                     [&] { store->init(caller, std::make_shared<QvoLoginUser>(qvocapi::text(userName))); });
}

void qvo_init2(qvo_handle_ctx_t ctx, qvo_login_user_t loginUser) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto store = qvocapi::requireStore(QVO_CAPI_HERE, caller);
  // castToPtr leaves this null for a null handle, so init then receives no login user at all,
  // whereas qvo_init makes one even from a null name.
  std::shared_ptr<QvoLoginUser> user;
  qvocapi::castToPtr(loginUser, user);
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx, [&] { store->init(caller, std::move(user)); });
}

void qvo_registerJava(qvo_handle_ctx_t ctx, void* javaVm) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto context = requireUnifiedContext(QVO_CAPI_HERE, caller);
  qvocapi::guardVoid(QVO_CAPI_HERE, ctx, [&] { context->registerJava(caller, javaVm); });
}

bool qvo_hasCapOf(qvo_handle_ctx_t ctx, const char* path, int32_t capabilityId) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto store = qvocapi::requireStore(QVO_CAPI_HERE, caller);
  return qvocapi::guard(QVO_CAPI_HERE, ctx, false,
                        [&] { return store->hasCapOf(caller, capabilityId, qvocapi::text(path)); });
}

qvo_store_type_t qvo_getStoreType(qvo_handle_ctx_t ctx, const char* path) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto context = requireUnifiedContext(QVO_CAPI_HERE, caller);
  return qvocapi::guard(QVO_CAPI_HERE, ctx, static_cast<qvo_store_type_t>(nullptr), [&] {
    // newHandle wraps a null type too, so a null return means that an exception was caught, and a
    // handle that is not null may still hold null.
    return qvocapi::newHandle<qvo_store_type_t>(context->getStoreType(caller, qvocapi::text(path)));
  });
}

char* qvo_resolvePath(qvo_handle_ctx_t ctx, const char* path) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  std::shared_ptr<QvoStoreContext> context = caller->getStoreContext();
  // The same fallback as in requireUnifiedContext, but any kind of store context will do and a
  // missing one gives null. Only a store that no longer exists aborts.
  if (context == nullptr) {
    auto store = qvocapi::requireStore(QVO_CAPI_HERE, caller);
    context = store->getStoreContext();
  }
  if (context == nullptr) return nullptr;
  return qvocapi::guard(QVO_CAPI_HERE, ctx, static_cast<char*>(nullptr), [&]() -> char* {
    std::shared_ptr<QvoPath> resolved = context->resolveUri(caller, qvocapi::text(path));
    if (!caller->isOk() || resolved == nullptr) return nullptr;
    return qvocapi::heapCopy(resolved->toString());
  });
}

int32_t qvo_getHandleCtxErrorCode(qvo_handle_ctx_t ctx) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  return caller->getErrCode();
}

// The host must copy the text before it uses ctx again: a synchronous operation export replaces
// the status that holds it. Null means there is no message.
const char* qvo_getHandleCtxErrorMsg(qvo_handle_ctx_t ctx) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  // The message object is held by the context's status, so the pointer outlives this call.
  return qvocapi::recordText(caller->getErrMsg());
}

// Destroy runs on a throwaway context, so its status does not reach the host. The handle itself
// stays allocated until qvo_freeStore.
void qvo_destroyStore(qvo_store_t store) {
  auto holder = qvocapi::object<QvoStoreWithConfig>(store);
  if (holder == nullptr || holder->getStore() == nullptr) return;
  qvocapi::guardVoid(QVO_CAPI_HERE, nullptr,
                     [&] { holder->getStore()->destroy(holder->getStore()->createStoreHandleCtx(nullptr)); });
}

// Handle contexts reach the store through a weak pointer. Once the last reference to the store is
// gone, requireStore aborts in the exports called with them.
void qvo_freeStore(qvo_store_t store) { qvocapi::freeHandle<QvoStoreWithConfig>(store); }

void qvo_free(void* text) { std::free(text); }

}  // extern "C"

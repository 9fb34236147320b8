/*
 * Gives the store handle context its own status type and typed access to the store and IO contexts
 * it carries. Each setError installs a new status object rather than changing the current one in
 * place.
 */
#include "context/qvfsx_store_handle_ctx.h"

#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"

// A null text stays a null message, because building a std::string from a null pointer is
// undefined.
QvfsxStatus::QvfsxStatus(int32_t code, const char* text)
    : QvoStatus(code, text == nullptr ? nullptr : std::make_shared<std::string>(text)) {}

QvfsxStoreHandleCtx::QvfsxStoreHandleCtx() { setStatus(QvfsxStatus::newDefaultStatus()); }

QvfsxStoreHandleCtx::QvfsxStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvfsxContext> context,
                                         std::shared_ptr<QvfsxIOContext> io)
    : QvoStoreHandleCtx(std::move(store), std::move(context), std::move(io)) {
  setStatus(QvfsxStatus::newDefaultStatus());
}

void QvfsxStoreHandleCtx::setError(int32_t code, const char* text) {
  setStatus(std::make_shared<QvfsxStatus>(code, text));
}

void QvfsxStoreHandleCtx::setError(int32_t code, std::shared_ptr<std::string> message) {
  setStatus(std::make_shared<QvfsxStatus>(code, std::move(message)));
}

std::shared_ptr<QvfsxContext> QvfsxStoreHandleCtx::getQvfsxStoreContext() const {
  // Null when the stored context is absent or of another type, so callers must check.
  return std::dynamic_pointer_cast<QvfsxContext>(_storeContext);
}

std::shared_ptr<QvfsxIOContext> QvfsxStoreHandleCtx::getQvfsxIOContext() const {
  return std::dynamic_pointer_cast<QvfsxIOContext>(_ioContext);
}

void QvfsxStoreHandleCtx::setQvfsxIOContext(std::shared_ptr<QvfsxIOContext> io) { _ioContext = std::move(io); }

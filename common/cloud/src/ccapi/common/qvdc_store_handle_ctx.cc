/*
 * Holds the status of one store request and gives typed access to the store, store context and
 * stream it runs against. Calls report a failure by putting a new QvdcObjectStatus here, and
 * isOk() tells the outcome afterwards. The getters for object-store details go through
 * getObjectStatus() and fall back to a default when no such status is present.
 */
#include "ccapi/common/qvdc_store_handle_ctx.h"

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_system.h"
#include "ccapi/io/qvdc_io_operation.h"
#include "core/qvo_str_util.h"

QvdcStoreHandleCtx::QvdcStoreHandleCtx() { setStatus(QvdcObjectStatus::newDefaultStatus()); }

QvdcStoreHandleCtx::QvdcStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext)
    : QvoStoreHandleCtx(std::move(store), std::move(storeContext), nullptr) {
  setStatus(QvdcObjectStatus::newDefaultStatus());
}

QvdcStoreHandleCtx::QvdcStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                                       std::shared_ptr<QvoIOContext> ioContext)
    : QvoStoreHandleCtx(std::move(store), std::move(storeContext), std::move(ioContext)) {
  setStatus(QvdcObjectStatus::newDefaultStatus());
}

void QvdcStoreHandleCtx::setError(int32_t code, const char* text) {
  // The new status replaces the whole old one, so a truncation flag, marker or request id held
  // there can no longer be reached through this context.
  setStatus(std::make_shared<QvdcObjectStatus>(code, text));
}

void QvdcStoreHandleCtx::setError(int32_t code, std::shared_ptr<std::string> message) {
  setStatus(std::make_shared<QvdcObjectStatus>(code, std::move(message)));
}

bool QvdcStoreHandleCtx::isOk() {
  auto status = getStatus();
  // A missing status counts as success; otherwise only code 0 does.
  return status == nullptr || status->getErrCode() == 0;
}

void QvdcStoreHandleCtx::clear() {
  auto status = getStatus();
  // Clears the status object in place instead of replacing it, so whoever else holds the same
  // pointer sees it cleared too.
  if (status != nullptr) status->clear();
}

bool QvdcStoreHandleCtx::isFileNotFound() { return getErrCode() == QvoStatusCode::NOT_FOUND; }

void QvdcStoreHandleCtx::setObjectStatus(std::shared_ptr<QvdcObjectStatus> status) { setStatus(std::move(status)); }

std::shared_ptr<QvdcObjectStatus> QvdcStoreHandleCtx::getObjectStatus() {
  // Null when the status is missing or is not a QvdcObjectStatus; the getters below test for that.
  return std::dynamic_pointer_cast<QvdcObjectStatus>(getStatus());
}

bool QvdcStoreHandleCtx::isTruncated() {
  auto status = getObjectStatus();
  return status != nullptr && status->isTruncated();
}

void QvdcStoreHandleCtx::setTruncated(bool truncated) {
  if (auto status = getObjectStatus()) status->setTruncated(truncated);
}

std::shared_ptr<std::string> QvdcStoreHandleCtx::getMarker() {
  auto status = getObjectStatus();
  return status != nullptr ? status->getMarker() : QvoStrUtil::toPtr();
}

int64_t QvdcStoreHandleCtx::getLength() {
  auto status = getObjectStatus();
  return status != nullptr ? status->getLength() : 0;
}

std::shared_ptr<std::string> QvdcStoreHandleCtx::getRequestId() {
  auto status = getObjectStatus();
  return status != nullptr ? status->getRequestId() : QvoStrUtil::toPtr();
}

std::shared_ptr<std::string> QvdcStoreHandleCtx::getEndPoint() {
  auto status = getObjectStatus();
  return status != nullptr ? status->getEndPoint() : QvoStrUtil::toPtr();
}

std::shared_ptr<QvdcStoreSystem> QvdcStoreHandleCtx::getQvdcStoreSystem() const {
  // The store is held weakly, so this is null once the store is gone, as well as when it is of
  // another kind.
  return std::dynamic_pointer_cast<QvdcStoreSystem>(_store.lock());
}

std::shared_ptr<QvdcStoreContext> QvdcStoreHandleCtx::getQvdcStoreContext() const {
  return std::dynamic_pointer_cast<QvdcStoreContext>(_storeContext);
}

std::shared_ptr<QvdcIOContext> QvdcStoreHandleCtx::getQvdcIOContext() const {
  return std::dynamic_pointer_cast<QvdcIOContext>(_ioContext);
}

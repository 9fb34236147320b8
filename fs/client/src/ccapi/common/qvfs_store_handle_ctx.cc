#include "ccapi/common/qvfs_store_handle_ctx.h"

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/io/qvfs_io_context.h"

QvfsStoreHandleCtx::QvfsStoreHandleCtx() { QvoHandleCtx::setStatus(QvfsStatus::OK()); }

QvfsStoreHandleCtx::QvfsStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                                       std::shared_ptr<QvoIOContext> ioContext)
    : QvoStoreHandleCtx(std::move(store), std::move(storeContext), std::move(ioContext)) {
  QvoHandleCtx::setStatus(QvfsStatus::OK());
}

QvfsStatusPtr QvfsStoreHandleCtx::covertToQvoError(const QvfsStatus& status) {
  const int32_t serviceCode = status.code();
  int32_t coreCode = QvfsStatus::toCoreCode(serviceCode);
  // A whole code of 65536 and its multiples has no service code but is no success.
  if (serviceCode == 0 && status.QvoStatus::code() != 0) coreCode = QvoStatusCode::IO_ERROR;
  if (coreCode == 0) return status.withCoreStatus(coreCode, nullptr);
  return status.withCoreStatus(coreCode, std::make_shared<std::string>(QvfsStatus::toCoreMessage(status)));
}

void QvfsStoreHandleCtx::setQvfsStatus(const QvfsStatusPtr& status) {
  if (status == nullptr || (status->code() == QVFS_OK && status->isOk())) {
    QvoHandleCtx::setStatus(QvfsStatus::OK());
    return;
  }
  QvoHandleCtx::setStatus(covertToQvoError(*status));
}

void QvfsStoreHandleCtx::setStatus(std::shared_ptr<QvoStatus> status) {
  if (auto qvfs = std::dynamic_pointer_cast<QvfsStatus>(status)) {
    setQvfsStatus(qvfs);
  } else if (status == nullptr || status->code() == 0) {
    setQvfsStatus(QvfsStatus::OK());
  } else {
    setQvfsStatus(std::make_shared<QvfsStatus>(status->code(), status->toString()));
  }
}

void QvfsStoreHandleCtx::setError(int32_t code, const char* text) {
  QvoHandleCtx::setStatus(std::make_shared<QvfsStatus>(code, std::string(text == nullptr ? "" : text)));
}

void QvfsStoreHandleCtx::setError(int32_t code, std::shared_ptr<std::string> message) {
  QvoHandleCtx::setStatus(std::make_shared<QvfsStatus>(code, message ? *message : std::string()));
}

void QvfsStoreHandleCtx::setErrCode(int32_t code) {
  auto current = getQvfsStatus();
  QvoHandleCtx::setStatus(current->withCoreStatus(code, current->getErrMsg()));
}

void QvfsStoreHandleCtx::setErrMsg(std::shared_ptr<std::string> message) {
  auto current = getQvfsStatus();
  QvoHandleCtx::setStatus(current->withCoreStatus(current->QvoStatus::code(), std::move(message)));
}

bool QvfsStoreHandleCtx::isOk() { return getQvfsStatus()->isOk(); }

void QvfsStoreHandleCtx::clear() { QvoHandleCtx::setStatus(QvfsStatus::OK()); }

QvfsStatusPtr QvfsStoreHandleCtx::getQvfsStatus() {
  auto status = QvoHandleCtx::getStatus();
  if (auto qvfs = std::dynamic_pointer_cast<QvfsStatus>(status)) return qvfs;
  // Only reachable through a base-class write of a plain status: read it as a service status.
  if (status == nullptr || status->code() == 0) return QvfsStatus::OK();
  return std::make_shared<QvfsStatus>(status->code(), status->toString());
}

std::shared_ptr<QvfsStoreContext> QvfsStoreHandleCtx::getQvfsStoreContext() const {
  return std::dynamic_pointer_cast<QvfsStoreContext>(_storeContext);
}

std::shared_ptr<QvfsIOContext> QvfsStoreHandleCtx::getQvfsIOContext() const {
  return std::dynamic_pointer_cast<QvfsIOContext>(_ioContext);
}

#include "core/qvo_handle_ctx.h"

QvoHandleCtx::QvoHandleCtx() : _status(std::make_shared<QvoStatus>()) {}

QvoHandleCtx::QvoHandleCtx(int32_t code, const char* text) : _status(std::make_shared<QvoStatus>(code, text)) {}

QvoHandleCtx::QvoHandleCtx(int32_t code, std::shared_ptr<std::string> message)
    : _status(std::make_shared<QvoStatus>(code, std::move(message))) {}

std::shared_ptr<QvoStatus> QvoHandleCtx::getStatus() { return _status; }

void QvoHandleCtx::setStatus(std::shared_ptr<QvoStatus> status) { _status = std::move(status); }

void QvoHandleCtx::setError(int32_t code, const char* text) { _status = std::make_shared<QvoStatus>(code, text); }

void QvoHandleCtx::setError(int32_t code, std::shared_ptr<std::string> message) {
  _status = std::make_shared<QvoStatus>(code, std::move(message));
}

bool QvoHandleCtx::isOk() { return _status == nullptr || _status->isOk(); }

void QvoHandleCtx::clear() {
  if (_status != nullptr) _status->clear();
}

int32_t QvoHandleCtx::getErrCode() const { return _status == nullptr ? 0 : _status->getErrCode(); }

std::shared_ptr<std::string> QvoHandleCtx::getErrMsg() const {
  return _status == nullptr ? nullptr : _status->getErrMsg();
}

void QvoHandleCtx::setErrCode(int32_t code) {
  if (_status == nullptr) _status = std::make_shared<QvoStatus>();
  _status->setErrCode(code);
}

void QvoHandleCtx::setErrMsg(std::shared_ptr<std::string> message) {
  if (_status == nullptr) _status = std::make_shared<QvoStatus>();
  _status->setErrMsg(std::move(message));
}

bool QvoHandleCtx::hasErr() const { return _status != nullptr && _status->getErrCode() != 0; }

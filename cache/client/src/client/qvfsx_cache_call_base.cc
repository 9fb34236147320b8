#include "client/qvfsx_cache_call_base.h"

void QvfsxCacheCallBase::setRequest(Bytes request) {
  std::lock_guard<std::mutex> lock(_mutex);
  _request = std::move(request);
}

QvfsxCommonClientBaseCall::Bytes QvfsxCacheCallBase::getRequest() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _request;
}

void QvfsxCacheCallBase::processReply(Bytes bytes) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _reply = std::move(bytes);
    _errCode = 0;
    _errMsg.reset();
  }
  _waiter.notify();
}

void QvfsxCacheCallBase::keepReply(Bytes bytes) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _reply = std::move(bytes);
  }
  _waiter.notify();
}

void QvfsxCacheCallBase::processError(int32_t code, Bytes message) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _reply.reset();
    _errCode = code;
    _errMsg = std::move(message);
  }
  _waiter.notify();
}

QvfsxCommonClientBaseCall::Bytes QvfsxCacheCallBase::getResponse() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _reply;
}

bool QvfsxCacheCallBase::isSuccess() const { return getErrCode() == 0; }

int32_t QvfsxCacheCallBase::getErrCode() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _errCode;
}

QvfsxCommonClientBaseCall::Bytes QvfsxCacheCallBase::getErrMsg() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _errMsg;
}

#include "ccapi/common/local_io_context.h"

void LocalIOContext::setFd(int32_t fd) {
  std::unique_lock<std::shared_mutex> lock(_fdMutex);
  _fd = fd;
  _closed = false;
  _closing.store(false);
}

int32_t LocalIOContext::getFd() const {
  std::shared_lock<std::shared_mutex> lock(_fdMutex);
  return _closed ? -1 : _fd;
}

LocalIOContext::FdUse LocalIOContext::useFd() const {
  if (_closing.load()) return FdUse();
  std::shared_lock<std::shared_mutex> lock(_fdMutex);
  const int fd = (_closed || _closing.load()) ? -1 : _fd;
  return FdUse(std::move(lock), fd);
}

int32_t LocalIOContext::releaseFd() {
  _closing.store(true);
  std::unique_lock<std::shared_mutex> lock(_fdMutex);
  if (_closed) return -1;
  _closed = true;
  const int32_t fd = _fd;
  _fd = -1;
  return fd;
}

bool LocalIOContext::isClosed() const {
  std::shared_lock<std::shared_mutex> lock(_fdMutex);
  return _closed;
}

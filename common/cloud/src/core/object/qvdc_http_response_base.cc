#include "core/object/qvdc_http_response_base.h"

void QvdcHttpResponseBase::reset() {
  status_->clear();
  headers_.clear();
  body_.reset();
  ++retryCount_;
}

QvoSharedString QvdcHttpResponseBase::getHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() || it->second == nullptr ? QvoStrUtil::toPtr() : it->second;
}

const QvoSharedString& QvdcHttpResponseBase::getBody() {
  if (body_ == nullptr) body_ = QvoStrUtil::toPtr();
  return body_;
}

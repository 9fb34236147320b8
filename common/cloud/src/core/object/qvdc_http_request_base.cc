#include "core/object/qvdc_http_request_base.h"

const char* qvdcHttpMethodToString(QvdcHttpMethod method) {
  switch (method) {
    case QvdcHttpMethod::GET:
      return "GET";
    case QvdcHttpMethod::HEAD:
      return "HEAD";
    case QvdcHttpMethod::PUT:
      return "PUT";
    case QvdcHttpMethod::POST:
      return "POST";
    case QvdcHttpMethod::DELETE:
      return "DELETE";
  }
  return "UNKNOWN";
}

QvoSharedString QvdcHttpRequestBase::getHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? QvoStrUtil::toPtr() : it->second;
}

void QvdcHttpRequestBase::setBody(QvoSharedString body) {
  body_ = std::move(body);
  if (body_) bodyView_ = std::string_view(*body_);
}

void QvdcHttpRequestBase::setBodyWithLocalFile(QvoSharedString path, int64_t size, uint64_t offset) {
  localFile_ = path ? std::move(path) : QvoStrUtil::toPtr();
  localFileSize_ = size;
  localFileOffset_ = offset;
}

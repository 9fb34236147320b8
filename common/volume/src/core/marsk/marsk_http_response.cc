#include "core/marsk/marsk_http_response.h"

MarskHttpResponse::MarskHttpResponse() : _status(std::make_shared<MarskVolumeStatus>()) {}

MarskHttpResponse::~MarskHttpResponse() = default;

void MarskHttpResponse::setStatus(int32_t code, StrPtr message) {
  _status = std::make_shared<MarskVolumeStatus>(code, std::move(message));
}

std::shared_ptr<QvoStatus> MarskHttpResponse::getStatus() { return _status; }

void MarskHttpResponse::reset() {
  QvoHttpResponse::reset();
  // The failure of an earlier attempt must not outlive a later success.
  _status = std::make_shared<MarskVolumeStatus>();
}

bool MarskHttpResponse::parseJson(std::string&) { return true; }

MarskHttpResponse::StrPtr MarskHttpResponse::getCode() const {
  return std::make_shared<std::string>(Code.value_or(std::string()));
}

MarskHttpResponse::StrPtr MarskHttpResponse::getMessage() const {
  return std::make_shared<std::string>(Message.value_or(std::string()));
}

MarskHttpResponse::StrPtr MarskHttpResponse::getRequestId() const {
  if (RequestId && !RequestId->empty()) return std::make_shared<std::string>(*RequestId);
  return getHeader("x-zcs-request-id");
}

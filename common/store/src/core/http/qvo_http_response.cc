/*
 * Collects the result of a request; the body is held either as a string or as a view of memory
 * owned elsewhere, and the string wins when both exist.
 */
#include "core/http/qvo_http_response.h"

QvoHttpResponse::QvoHttpResponse() : _status(std::make_shared<QvoStatus>()) {}

void QvoHttpResponse::setStatus(int32_t code, StrPtr message) { _status->setErr(code, std::move(message)); }

std::shared_ptr<QvoStatus> QvoHttpResponse::getStatus() { return _status; }

void QvoHttpResponse::reset() {
  // Cleared in place, so pointers handed out by getStatus see the new state.
  _status->clear();
  _headers.clear();
  ++_retryCount;
  _bodyView = {};
  _body.reset();
  _requestSent = false;
  _httpStatus = 0;
}

QvoHttpResponse::StrPtr QvoHttpResponse::getBody() {
  // Copies the view once; getBodyView then returns the copy.
  if (!_body) _body = std::make_shared<std::string>(_bodyView.data(), _bodyView.size());
  return _body;
}

std::span<char> QvoHttpResponse::getBodyView() const {
  if (_body) return std::span<char>(_body->data(), _body->size());
  return _bodyView;
}

QvoHttpResponse::StrPtr QvoHttpResponse::getHeader(const std::string& name) const {
  auto it = _headers.find(name);
  if (it == _headers.end()) return std::make_shared<std::string>();
  return it->second;
}

/*
 * Holds one HTTP request: its URL, headers, body and the place where the reply body is to go. The
 * body can be a string, a view or a range of a local file, and the reply target a string or a raw
 * region. Views do not own their memory, so whoever passes one must keep it alive until the
 * transfer ends.
 */
#include "core/http/qvo_http_request.h"

#include "core/qvcom_fast_url.h"

const char* qvoHttpMethodToString(QvoHttpMethod method) {
  switch (method) {
    case QvoHttpMethod::GET:
      return "GET";
    case QvoHttpMethod::HEAD:
      return "HEAD";
    case QvoHttpMethod::PUT:
      return "PUT";
    case QvoHttpMethod::POST:
      return "POST";
    case QvoHttpMethod::DELETE:
      return "DELETE";
  }
  return "UNKNOWN";
}

QvoHttpRequest::QvoHttpRequest()
    : _url(std::make_shared<std::string>()),
      _rootUrl(std::make_shared<std::string>()),
      _host(std::make_shared<std::string>()),
      _localFile(std::make_shared<std::string>()) {}

QvoHttpRequest::~QvoHttpRequest() { _headers.clear(); }

QvoHttpRequest::StrPtr QvoHttpRequest::getRootUrl() const {
  // A root set explicitly wins. Otherwise it is parsed from the URL on each call and not stored,
  // so it follows a changed URL; an invalid URL gives an empty string, not null. getHost works the
  // same way.
  if ((_rootUrl && !_rootUrl->empty()) || !_url) return _rootUrl ? _rootUrl : std::make_shared<std::string>();
  QvcomFastUrl url(*_url);
  return std::make_shared<std::string>(url.isValid() ? url.getRoot() : std::string());
}

QvoHttpRequest::StrPtr QvoHttpRequest::getHost() const {
  if ((_host && !_host->empty()) || !_url) return _host ? _host : std::make_shared<std::string>();
  QvcomFastUrl url(*_url);
  return std::make_shared<std::string>(url.isValid() ? url.getHost() : std::string());
}

QvoHttpRequest::StrPtr QvoHttpRequest::getDefaultUserAgent() { return std::make_shared<std::string>("PYX TarvoFS 6.13.3"); }

void QvoHttpRequest::setHeader(const StrPtr& name, StrPtr value) {
  if (name) _headers[*name] = std::move(value);
}

void QvoHttpRequest::setHeader(const std::string& name, StrPtr value) { _headers[name] = std::move(value); }

QvoHttpRequest::StrPtr QvoHttpRequest::getHeader(const std::string& name) const {
  auto it = _headers.find(name);
  // A missing header yields a fresh empty string, so changing it does not touch the request.
  if (it == _headers.end()) return std::make_shared<std::string>();
  return it->second;
}

void QvoHttpRequest::setBody(StrPtr body) {
  _body = std::move(body);
  if (_body) _bodyView = std::string_view(*_body);
}

QvoHttpRequest::StrPtr QvoHttpRequest::getBody() {
  // A body given only as a view is copied into a string on the first call, and later calls return
  // that same string.
  if (!_body) _body = std::make_shared<std::string>(_bodyView);
  return _body;
}

void QvoHttpRequest::setRespBody(StrPtr body) {
  _respBody = std::move(body);
  if (_respBody && !_respBody->empty()) {
    // The string's current size, not its capacity, sets how many reply bytes fit.
    _respBodyView = std::span<char>(_respBody->data(), _respBody->size());
  } else {
    _respBodyView = {};
  }
}

void QvoHttpRequest::setRespBodyView(std::span<char> view) {
  _respBody.reset();
  _respBodyView = view;
}

// Brings the string back to the size of the view if it was resized since: one set at 4096 bytes
// and cut to 100 grows to 4096 again. The view is then rebuilt, because resize may move the data.
void QvoHttpRequest::fitRespBody() {
  if (_respBody && _respBody->size() != _respBodyView.size()) {
    _respBody->resize(_respBodyView.size());
    if (!_respBodyView.empty()) _respBodyView = std::span<char>(_respBody->data(), _respBody->size());
  }
}

std::span<char> QvoHttpRequest::getRespBodyView() {
  fitRespBody();
  return _respBodyView;
}

QvoHttpRequest::StrPtr QvoHttpRequest::getRespBody() {
  fitRespBody();
  return _respBody;
}

void QvoHttpRequest::setBodyWithLocalFile(StrPtr path, int64_t size, uint64_t offset) {
  // A null path is stored as an empty string, so the member can be dereferenced.
  _localFile = path ? std::move(path) : std::make_shared<std::string>();
  _localFileSize = size;
  _localFileOffset = offset;
}

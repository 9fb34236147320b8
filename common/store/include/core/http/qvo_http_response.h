// Outcome of one HTTP exchange: status (code 0 = success), reply headers and body. Backends reset
// it at the start of every attempt, so after the last attempt it holds that attempt's outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/http/qvo_http_request.h"
#include "core/qvo_status.h"

class QvoHttpResponse {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvoHttpResponse();
  virtual ~QvoHttpResponse() = default;

  virtual void setStatus(int32_t code, StrPtr message);
  // The status object itself: setStatus and reset change what a holder sees.
  virtual std::shared_ptr<QvoStatus> getStatus();
  // Status back to 0 without message, headers and body cleared, attempt counter advanced.
  virtual void reset();

  bool isOk() const { return _status->isOk(); }
  // Attempts made beyond the first (0 before any).
  int32_t getRetryCnt() const { return _retryCount < 0 ? 0 : _retryCount; }

  void setBody(StrPtr body) { _body = std::move(body); }
  void setBodyView(std::span<char> view) {
    _body.reset();
    _bodyView = view;
  }
  // The body string; a view-only body is copied into a string once, which is kept. Never null.
  StrPtr getBody();
  std::span<char> getBodyView() const;

  void reserveHeader(size_t count) { _headers.reserve(count); }
  void setHeader(const std::string& name, StrPtr value) { _headers[name] = std::move(value); }
  void setHeader(std::string_view name, std::string_view value) {
    _headers[std::string(name)] = std::make_shared<std::string>(value);
  }
  // The stored value, or a new empty string; the map is not changed.
  StrPtr getHeader(const std::string& name) const;
  QvoHttpHeaderMap& getHeaders() { return _headers; }
  const QvoHttpHeaderMap& getHeaders() const { return _headers; }

  // Transport facts of the latest attempt, kept by the backends and cleared by reset: whether
  // request bytes may have reached the server, and the HTTP status received (0 when none). The
  // client's retry loop never replays a request that is not idempotent once it may have reached
  // the server without an answer.
  void setRequestSent(bool sent) { _requestSent = sent; }
  bool isRequestSent() const { return _requestSent; }
  void setHttpStatus(int32_t status) { _httpStatus = status; }
  int32_t getHttpStatus() const { return _httpStatus; }

 private:
  StrPtr _body;
  int32_t _retryCount = -1;
  std::span<char> _bodyView;
  std::shared_ptr<QvoStatus> _status;
  QvoHttpHeaderMap _headers;
  bool _requestSent = false;
  int32_t _httpStatus = 0;
};

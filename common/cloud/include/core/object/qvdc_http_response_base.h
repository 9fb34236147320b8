// The parts of an HTTP response record that the object-store response builds on: a status the
// transport sets after each attempt, the received headers (exact names) and the body. Its
// interface follows the transport's response record so the object response can later derive
// from that record directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

class QvdcHttpResponseBase {
 public:
  using HeaderMap = std::unordered_map<std::string, QvoSharedString>;

  QvdcHttpResponseBase() : status_(std::make_shared<QvoStatus>()) {}
  QvdcHttpResponseBase(const QvdcHttpResponseBase&) = delete;
  QvdcHttpResponseBase& operator=(const QvdcHttpResponseBase&) = delete;
  virtual ~QvdcHttpResponseBase() = default;

  virtual void setStatus(int32_t code, QvoSharedString message) { status_->setErr(code, std::move(message)); }
  virtual std::shared_ptr<QvoStatus> getStatus() { return status_; }
  // Before every attempt: code 0, no message, no headers, no body; one more attempt counted.
  virtual void reset();
  bool isOk() const { return status_->isOk(); }
  int32_t getRetryCnt() const { return retryCount_ < 0 ? 0 : retryCount_; }

  void setHeader(const std::string& name, QvoSharedString value) { headers_[name] = std::move(value); }
  // The stored value, or a new empty string.
  QvoSharedString getHeader(const std::string& name) const;
  HeaderMap& getHeaders() { return headers_; }

  void setBody(QvoSharedString body) { body_ = std::move(body); }
  // Never null: an untouched response gives an empty string.
  const QvoSharedString& getBody();

 protected:
  void replaceStatus(std::shared_ptr<QvoStatus> status) { status_ = std::move(status); }

 private:
  std::shared_ptr<QvoStatus> status_;
  HeaderMap headers_;
  QvoSharedString body_;
  int32_t retryCount_ = -1;
};

// The reply base of every catalog call, with the JSON envelope (Code, Message, Success,
// RequestId) and its status, always a MarskVolumeStatus; and that status type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/http/qvo_http_response.h"
#include "core/qvo_status.h"

class MarskVolumeStatus : public QvoStatus {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  MarskVolumeStatus() = default;
  MarskVolumeStatus(int32_t code, StrPtr message) : QvoStatus(code, std::move(message)) {}
  ~MarskVolumeStatus() override = default;

  void setEndPoint(StrPtr endpoint) { _endpoint = std::move(endpoint); }
  const StrPtr& getEndPoint() const { return _endpoint; }
  void setRequestId(StrPtr id) { _requestId = std::move(id); }
  const StrPtr& getRequestId() const { return _requestId; }

 private:
  StrPtr _requestId;
  StrPtr _endpoint;
};

class MarskJsonReader;

class MarskHttpResponse : public QvoHttpResponse {
 public:
  MarskHttpResponse();
  ~MarskHttpResponse() override;

  // A new MarskVolumeStatus(code, message) becomes the status.
  void setStatus(int32_t code, StrPtr message) override;
  std::shared_ptr<QvoStatus> getStatus() override;
  // The transport's reset before an attempt; the envelope stays and a fresh status is installed.
  void reset() override;
  // Reads the body into the envelope and the reply's own members; false when the body could not
  // be read whole (what was read before the fault is kept). Never throws, sets no status.
  virtual bool parseJson(std::string& body);

  void setCode(const std::string& v) { Code = v; }
  void setMessage(const std::string& v) { Message = v; }
  void setRequestId(const std::string& v) { RequestId = v; }
  void setSuccess(bool v) { Success = v; }
  // The member's text, or "" when absent (a new string either way).
  StrPtr getCode() const;
  StrPtr getMessage() const;
  bool isSuccess() const { return Success.value_or(false); }
  // RequestId when present and not empty, else the "x-zcs-request-id" response header.
  StrPtr getRequestId() const;

 protected:
  friend class MarskJsonReader;

  std::optional<std::string> Code;
  std::optional<std::string> Message;
  std::optional<bool> Success;
  std::optional<std::string> RequestId;

 private:
  std::shared_ptr<MarskVolumeStatus> _status;
};

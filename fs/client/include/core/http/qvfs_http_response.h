// The reply of every namespace call: its status as a file-system status, the service's reply
// headers as error detail, the service's error element of an XML body, and the hook through
// which each response class reads its results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/http/qvo_http_response.h"
#include "core/qvo_str_util.h"

class QvfsResponseXml;

class QvfsHttpResponse : public QvoHttpResponse {
 public:
  static constexpr const char* kRequestIdHeader = "x-vos-request-id";
  static constexpr const char* kServiceEcHeader = "x-vos-ec";
  static constexpr const char* kServiceErrorHeader = "x-vos-err";
  static constexpr const char* kServerTimeHeader = "x-vos-server-time";

  QvfsHttpResponse();
  ~QvfsHttpResponse() override;

  // The reader of the reply document; response classes read their results through it.
  const std::shared_ptr<QvfsResponseXml>& getResponseXml() const { return _reader; }

  void setStatus(int32_t code, StrPtr message) override;
  // The status completed with " [RequestId]: ", " [EC]: " and " [Error]: " (the Base64 detail of
  // "x-vos-err" when the body is empty), each only once.
  std::shared_ptr<QvoStatus> getStatus() override;
  void reset() override;
  void setQvfsStatus(QvfsStatusPtr status);
  QvfsStatusPtr getQvfsStatus();

  virtual StrPtr getRequestId() const { return getHeader(kRequestIdHeader); }
  StrPtr getServiceEc() const { return getHeader(kServiceEcHeader); }
  StrPtr getServiceError() const { return getHeader(kServiceErrorHeader); }
  StrPtr getServerTime() const { return getHeader(kServerTimeHeader); }

  // The service's error element: OK for errCode 0; a failure with errCode for any other code, its
  // message the decoded errMsg (or, when there is none, a text naming the code) and the request
  // id. 30002 for a body that is not a reply or an undecodable errMsg.
  virtual QvfsStatusPtr parseErrorXml(const StrPtr& body);
  // Installs the result of parseXml when it is a failure.
  virtual void parseResponse();
  virtual QvfsStatusPtr parseXml() { return QvfsStatus::OK(); }

  // The transport's own code of the latest attempt (2001 host down, 6000 + HTTP status, ...),
  // kept beside the converted status.
  void setTransportCode(int32_t code) { _transportCode = code; }
  int32_t getTransportCode() const { return _transportCode; }
  // A request that changes the namespace failed after it may have reached the service: whether
  // it was applied is unknown, and it was not sent again.
  void setReplyLost(bool lost) { _replyLost = lost; }
  bool isReplyLost() const { return _replyLost; }

 private:
  std::shared_ptr<QvfsResponseXml> _reader;
  // Statuses never change once built, so a completed message is a new status in the slot. The
  // base slot mirrors the code, so the base isOk() agrees.
  QvfsStatusPtr _slot;
  int32_t _transportCode = 0;
  bool _replyLost = false;
};

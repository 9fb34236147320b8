// What several namespace messages share: a request that sends only its path, and responses that
// read one required "result", force it true, or read one file status.
#pragma once

#include <memory>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"

class QvfsFileStatus;

// A request whose document holds one parameter, "path" (the encoded path).
class QvfsPathRequest : public QvfsHttpRequest {
 public:
  ~QvfsPathRequest() override;
  void prepareRequest();

 protected:
  explicit QvfsPathRequest(const char* requestType);
};

// A reply holding one required boolean "result".
class QvfsResultResponse : public QvfsHttpResponse {
 public:
  ~QvfsResultResponse() override;
  bool getResult() const { return _result; }
  void setResult(bool v) { _result = v; }
  QvfsStatusPtr parseXml() override;

 private:
  bool _result = false;
};

// A change whose reply carries nothing: a reply without a service error means it was applied.
class QvfsAppliedResponse : public QvfsResultResponse {
 public:
  ~QvfsAppliedResponse() override;
  QvfsStatusPtr parseXml() override;
};

// A reply holding one file status (the "status" element).
class QvfsFileStatusResponse : public QvfsHttpResponse {
 public:
  QvfsFileStatusResponse();
  ~QvfsFileStatusResponse() override;
  const std::shared_ptr<QvfsFileStatus>& getFileStatus() const { return _fileStatus; }
  void setFileStatus(std::shared_ptr<QvfsFileStatus> v) { _fileStatus = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvfsFileStatus> _fileStatus;
};

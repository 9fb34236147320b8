// What several namespace messages share: a request that sends only its path, and responses that
// read one required "result", force it true, or read one file status.
#pragma once

#include <functional>
#include <memory>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"

class QvfsFileStatus;

// A request whose document starts with its encoded path (named "path" unless given another
// name); on its own the path is the only parameter.
class QvfsPathRequest : public QvfsHttpRequest {
 public:
  ~QvfsPathRequest() override;
  void prepareRequest();

 protected:
  // Sub-resource "dfs" and the parameter name "path".
  explicit QvfsPathRequest(const char* requestType);
  QvfsPathRequest(const char* requestType, QvoSharedString pathName, const QvoSharedString& subResource);
  // The document: the path parameter, then what `more` writes.
  void writePathBody(const std::function<void(QvfsRequestXml&)>& more);

 private:
  QvoSharedString _pathName;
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

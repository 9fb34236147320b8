/*
 * Supplies the shared bodies of path-based requests and of the simplest replies, so a concrete
 * message often needs only a request type and, for further parameters, a callback given to
 * writePathBody.
 */
#include "core/meta/qvfs_message_bases.h"

#include "ccapi/qvfs_file_status.h"
#include "core/meta/qvfs_meta_common.h"
#include "core/xml/qvfs_request_xml.h"
#include "core/xml/qvfs_response_xml.h"

QvfsPathRequest::QvfsPathRequest(const char* requestType)
    : QvfsPathRequest(requestType, qvfs_meta::Param::PATH, QvfsClientConstant::NS_DFS) {}
QvfsPathRequest::QvfsPathRequest(const char* requestType, QvoSharedString pathName,
                                 const QvoSharedString& subResource)
    : _pathName(std::move(pathName)) {
  // subResource is dereferenced here, so a caller must not pass null.
  qvfs_meta::initMessage(*this, requestType, *subResource);
}
QvfsPathRequest::~QvfsPathRequest() = default;
void QvfsPathRequest::prepareRequest() { writePathBody({}); }
void QvfsPathRequest::writePathBody(const std::function<void(QvfsRequestXml&)>& more) {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(_pathName, encodePath(getPath()));
    // prepareRequest passes an empty function, which tests false here, leaving the path as the
    // whole body. Calling it unchecked would throw std::bad_function_call.
    if (more) more(x);
  });
}

QvfsResultResponse::~QvfsResultResponse() = default;
QvfsStatusPtr QvfsResultResponse::parseXml() {
  auto& reader = *getResponseXml();
  return reader.getNodeBool(reader.getResponseNode(), "result", _result, false, true);
}

QvfsAppliedResponse::~QvfsAppliedResponse() = default;
QvfsStatusPtr QvfsAppliedResponse::parseXml() {
  // The body is not read: getting as far as this method counts as success.
  setResult(true);
  return QvfsStatus::OK();
}

QvfsFileStatusResponse::QvfsFileStatusResponse() : _fileStatus(std::make_shared<QvfsFileStatus>()) {}
QvfsFileStatusResponse::~QvfsFileStatusResponse() = default;
QvfsStatusPtr QvfsFileStatusResponse::parseXml() {
  auto& reader = *getResponseXml();
  return reader.getFileStatus(reader.getResponseNode(), _fileStatus);
}

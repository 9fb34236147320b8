// The parts of an HTTP request record that the object-store request builds on: method, headers
// (exact, case-sensitive names), Host, root URL, URL and the body as a string, a view of caller
// memory or a range of a local file. Its interface follows the transport's request record so the
// object request can later derive from that record directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/qvo_str_util.h"

enum class QvdcHttpMethod : int32_t { GET = 0, HEAD = 1, PUT = 2, POST = 3, DELETE = 4 };

// "GET", "HEAD", "PUT", "POST", "DELETE"; "UNKNOWN" for any other value.
const char* qvdcHttpMethodToString(QvdcHttpMethod method);

class QvdcHttpRequestBase {
 public:
  using HeaderMap = std::unordered_map<std::string, QvoSharedString>;

  QvdcHttpRequestBase() = default;
  QvdcHttpRequestBase(const QvdcHttpRequestBase&) = delete;
  QvdcHttpRequestBase& operator=(const QvdcHttpRequestBase&) = delete;
  virtual ~QvdcHttpRequestBase() = default;

  void setMethod(QvdcHttpMethod method) { method_ = method; }
  QvdcHttpMethod getMethod() const { return method_; }

  // Inserts the header or replaces the value of the header of exactly that name.
  void setHeader(const std::string& name, QvoSharedString value) { headers_[name] = std::move(value); }
  void setHeader(const QvoSharedString& name, QvoSharedString value) { setHeader(*name, std::move(value)); }
  // The stored value, or a new empty string; the map is not changed.
  QvoSharedString getHeader(const std::string& name) const;
  bool hasHeader(const std::string& name) const { return headers_.count(name) > 0; }
  void removeHeader(const std::string& name) { headers_.erase(name); }
  HeaderMap& getHeaders() { return headers_; }
  const HeaderMap& getHeaders() const { return headers_; }

  void setHost(QvoSharedString host) { host_ = std::move(host); }
  const QvoSharedString& getHost() const { return host_; }
  void setRootUrl(QvoSharedString rootUrl) { rootUrl_ = std::move(rootUrl); }
  const QvoSharedString& getRootUrl() const { return rootUrl_; }
  void setUrl(QvoSharedString url) { url_ = std::move(url); }
  const QvoSharedString& getUrl() const { return url_; }

  // A string body; the view then shows its bytes.
  void setBody(QvoSharedString body);
  // A body in caller memory, which stays alive and unchanged until the exchange ends.
  void setBodyView(std::string_view view) { bodyView_ = view; }
  const QvoSharedString& getBody() const { return body_; }
  std::string_view getBodyView() const { return bodyView_; }
  void setBodyWithLocalFile(QvoSharedString path, int64_t size, uint64_t offset);
  bool isBodyWithLocalFile() const { return !QvoStrUtil::isEmpty(localFile_); }
  const QvoSharedString& getBodyWithLocalFile() const { return localFile_; }
  int64_t getBodySizeWithLocalFile() const { return localFileSize_; }
  uint64_t getOffsetWithLocalFile() const { return localFileOffset_; }

 private:
  HeaderMap headers_;
  QvoSharedString url_ = QvoStrUtil::toPtr();
  QvoSharedString rootUrl_ = QvoStrUtil::toPtr();
  QvoSharedString host_ = QvoStrUtil::toPtr();
  QvoSharedString body_;
  std::string_view bodyView_;
  QvoSharedString localFile_ = QvoStrUtil::toPtr();
  int64_t localFileSize_ = -1;
  uint64_t localFileOffset_ = 0;
  QvdcHttpMethod method_ = QvdcHttpMethod::GET;
};

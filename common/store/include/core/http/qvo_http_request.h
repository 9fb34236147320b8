// One HTTP exchange as a caller describes it: method, URL, headers, a body (a string, a view of
// caller memory or a byte range of a local file) and where the reply body should go (a string or
// a span of caller memory). Views and spans point at caller memory that must stay valid and
// unchanged until the exchange has ended. Not synchronised: one exchange uses a request at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

enum class QvoHttpMethod : int32_t {
  GET = 0,
  HEAD = 1,
  PUT = 2,
  POST = 3,
  DELETE = 4,
};

// "GET", "HEAD", "PUT", "POST", "DELETE", or "UNKNOWN".
const char* qvoHttpMethodToString(QvoHttpMethod method);

using QvoHttpHeaderMap = std::unordered_map<std::string, std::shared_ptr<std::string>>;

class QvoHttpRequest {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvoHttpRequest();
  virtual ~QvoHttpRequest();

  void setUrl(StrPtr url) { _url = std::move(url); }
  const StrPtr& getUrl() const { return _url; }
  void setRootUrl(StrPtr root) { _rootUrl = std::move(root); }
  // The set root URL, or scheme://[user@]host[:port] of the URL when none is set (a password in
  // the user info shows as "***"); "" when the URL does not parse. Not stored.
  StrPtr getRootUrl() const;
  void setHost(StrPtr host) { _host = std::move(host); }
  // The set host, or the URL's host when none is set. Not stored.
  StrPtr getHost() const;
  // "PYX TarvoFS 6.13.3".
  static StrPtr getDefaultUserAgent();

  void setMethod(QvoHttpMethod method) { _method = method; }
  QvoHttpMethod getMethod() const { return _method; }
  // Whether the request may go again after it may have reached the server: by default every
  // method but POST. A request whose outcome depends on what the server held before it (a put
  // that must not overwrite) is marked not idempotent; it is then never replayed on a connection
  // that may have delivered it.
  void setIdempotent(bool idempotent) { _idempotent = idempotent ? 1 : 0; }
  bool isIdempotent() const { return _idempotent < 0 ? _method != QvoHttpMethod::POST : _idempotent == 1; }

  void setHeader(const StrPtr& name, StrPtr value);
  void setHeader(const std::string& name, StrPtr value);
  // The stored value, or a new empty string; the map is not changed.
  StrPtr getHeader(const std::string& name) const;
  QvoHttpHeaderMap& getHeaders() { return _headers; }
  const QvoHttpHeaderMap& getHeaders() const { return _headers; }

  // A string body also sets the view to its bytes (a null string leaves the view alone).
  void setBody(StrPtr body);
  void setBodyView(std::string_view view) { _bodyView = view; }
  // The body string; a view-only body is copied into a string once, which is kept.
  StrPtr getBody();
  std::string_view getBodyView() const { return _bodyView; }

  // Target of the reply body. A string with a length is a fixed buffer of that length; an empty
  // string grows with the body.
  void setRespBody(StrPtr body);
  void setRespBodyView(std::span<char> view);
  // Both first bring a set string back to the span's length.
  std::span<char> getRespBodyView();
  StrPtr getRespBody();
  // A reply body shorter than the fixed target is taken as the target's first bytes instead of
  // failing the request (3009); the caller checks the count against the reply. A longer one fails.
  void setShortRespBodyAllowed(bool allowed) { _shortRespBodyAllowed = allowed; }
  bool isShortRespBodyAllowed() const { return _shortRespBodyAllowed; }

  // A byte range of a local file as the body; size <= 0 means "to the end of the file".
  void setBodyWithLocalFile(StrPtr path, int64_t size, uint64_t offset);
  const StrPtr& getBodyWithLocalFile() const { return _localFile; }
  int64_t getBodySizeWithLocalFile() const { return _localFileSize; }
  uint64_t getOffsetWithLocalFile() const { return _localFileOffset; }
  bool isBodyWithLocalFile() const { return _localFile && !_localFile->empty(); }
  void setChunkedUpload(bool chunked) { _chunkedUpload = chunked; }
  bool isChunkedUpload() const { return _chunkedUpload; }

 private:
  void fitRespBody();

  QvoHttpHeaderMap _headers;
  StrPtr _url;
  StrPtr _rootUrl;
  StrPtr _host;
  StrPtr _body;
  std::string_view _bodyView;
  bool _chunkedUpload = false;
  bool _shortRespBodyAllowed = false;
  StrPtr _localFile;
  StrPtr _respBody;
  std::span<char> _respBodyView;
  int64_t _localFileSize = -1;
  uint64_t _localFileOffset = 0;
  QvoHttpMethod _method = QvoHttpMethod::GET;
  int8_t _idempotent = -1;  // -1: by method
};

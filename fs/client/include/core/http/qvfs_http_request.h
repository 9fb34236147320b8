// The request of the namespace protocol: a POST whose body is an XML document, whose query
// carries the sub-resource "dfs", signed with the vendor's version 1 or version 4 signature.
// The per-operation request messages derive from it. Always owned through a shared pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/http/qvfs_http_utils.h"
#include "core/http/qvo_http_request.h"
#include "core/qvo_str_util.h"

class QvoAuthCredentials;

class QvfsRequestXml;

class QvfsHttpRequest : public QvoHttpRequest, public std::enable_shared_from_this<QvfsHttpRequest> {
 public:
  // Host sent in path style, where the URL names an address rather than the bucket's host.
  static constexpr const char* kPathStyleHost = "127.0.0.1";

  QvfsHttpRequest();
  ~QvfsHttpRequest() override;

  void setEndpoint(QvoSharedString v) { _endpoint = std::move(v); }
  const QvoSharedString& getEndpoint() const { return _endpoint; }
  void setService(QvoSharedString v) { _service = std::move(v); }
  const QvoSharedString& getService() const { return _service; }
  void setRegion(QvoSharedString v) { _region = std::move(v); }
  const QvoSharedString& getRegion() const { return _region; }
  void setBucket(QvoSharedString v) { _bucket = std::move(v); }
  const QvoSharedString& getBucket() const { return _bucket; }
  void setObject(QvoSharedString v) { _object = std::move(v); }
  const QvoSharedString& getObject() const { return _object; }
  void setPath(QvoSharedString v) { _path = std::move(v); }
  const QvoSharedString& getPath() const { return _path; }
  void setRequestUser(QvoSharedString v) { _requestUser = std::move(v); }
  const QvoSharedString& getRequestUser() const { return _requestUser; }
  void setClientName(QvoSharedString v) { _clientName = std::move(v); }
  const QvoSharedString& getClientName() const { return _clientName; }
  void setCallerContext(QvoSharedString v) { _callerContext = std::move(v); }
  const QvoSharedString& getCallerContext() const { return _callerContext; }
  void setCallerContextSignature(QvoSharedString v) { _callerContextSignature = std::move(v); }
  const QvoSharedString& getCallerContextSignature() const { return _callerContextSignature; }
  void setRequestXml(std::shared_ptr<QvfsRequestXml> v) { _requestXml = std::move(v); }
  const std::shared_ptr<QvfsRequestXml>& getRequestXml() const { return _requestXml; }
  void setAuthCredentials(std::shared_ptr<QvoAuthCredentials> v) { _authCredentials = std::move(v); }
  const std::shared_ptr<QvoAuthCredentials>& getAuthCredentials() const { return _authCredentials; }
  void setUserRequestHeaders(QvoStringPairMapPtr v) { _userRequestHeaders = std::move(v); }
  const QvoStringPairMapPtr& getUserRequestHeader() const { return _userRequestHeaders; }
  void setSignerVersion(int32_t v) { _signerVersion = v; }
  int32_t getSignerVersion() const { return _signerVersion; }
  void setEnableHttps(bool v) { _enableHttps = v; }
  bool enableHttps() const { return _enableHttps; }
  void setSecondLevelDomain(bool v) { _secondLevelDomain = v; }
  bool isSecondLevelDomain() const { return _secondLevelDomain; }
  void setUseNewClientVersion(bool v) { _useNewClientVersion = v; }
  bool isUseNewClientVersion() const { return _useNewClientVersion; }
  void setRequestType(QvoSharedString v) { _requestType = std::move(v); }

  // Sets the parameter, replacing an earlier value; a parameter without value gets "".
  void addQueryParam(const std::string& name, QvoSharedString value);
  // The value, or null when absent.
  QvoSharedString getQueryParam(const std::string& name) const;
  const QvfsQueryParams& getQueryParams() const { return _queryParams; }

  // Every byte but ASCII letters, digits and "-._~" percent-encoded, "/" included.
  static QvoSharedString encodePath(const QvoSharedString& path);
  // Starts the body document with the request's user, bucket, envelope form and caller context;
  // 0, or -1 when the document cannot be built.
  int32_t initRequestXml(const QvoSharedString& requestType);

  virtual QvoSharedString getRequestType() const { return _requestType; }

  // Completes the token, content-type and user headers, the query strings, the signature (dated
  // by the sign clock) and, when none is set yet, Host, root URL and URL. Runs before every send
  // attempt: each run renews the date and signature headers. A request that must not be sent (a
  // signer version no signer serves, a CR, LF or NUL in a header, a query parameter name or value
  // over 1024 characters) is left without signature and URL, with 30004 in the prepare status; a
  // bucket name that would change the URL (anything but letters, digits, ".", "-", "_", or dots
  // only) likewise, with 30007; a message whose body was refused, with the refusal.
  virtual void internalPrepareRequest();
  bool isPrepared() const { return _prepareStatus->isOk(); }
  const QvfsStatusPtr& getPrepareStatus() const { return _prepareStatus; }
  // The query strings of the latest preparation.
  const std::string& getSubResourceQuery() const { return _subResourceQuery; }
  const std::string& getOtherQuery() const { return _otherQuery; }

  // Source of the sign time in whole seconds since the epoch (the wall clock unless replaced).
  void setSignClock(std::function<int64_t()> clock) { _clock = std::move(clock); }

 protected:
  // The messages' prepareRequest: a fresh body document with the request's envelope, the
  // parameters `add` writes, set as body. A document that cannot be built or printed (a refused
  // text) leaves no body, and every later preparation fails with the writer's refusal.
  void writeBody(const std::function<void(QvfsRequestXml&)>& add);
  // Makes every later preparation fail with the status (30004 for fields never set), nothing sent.
  void refuseBody(QvfsStatusPtr status);

 private:
  void failPrepare(std::string message, QvfsCode code = QVFS_INVALID_ARGUMENT);
  void failPrepare(QvfsStatusPtr status);
  bool checkHeaders();
  bool checkQueryParams();
  void buildUrl();

  QvoSharedString _endpoint = QvoStrUtil::toPtr();
  QvoSharedString _service = QvoStrUtil::toPtr();
  QvoSharedString _region = QvoStrUtil::toPtr();
  QvoSharedString _bucket = QvoStrUtil::toPtr();
  QvoSharedString _object = QvoStrUtil::toPtr();
  QvoSharedString _path = QvoStrUtil::toPtr();
  QvoSharedString _requestUser = QvoStrUtil::toPtr();
  QvoSharedString _clientName = QvoStrUtil::toPtr();
  QvoSharedString _callerContext = QvoStrUtil::toPtr();
  QvoSharedString _callerContextSignature = QvoStrUtil::toPtr();
  std::shared_ptr<QvfsRequestXml> _requestXml;
  std::shared_ptr<QvoAuthCredentials> _authCredentials;
  QvoStringPairMapPtr _userRequestHeaders;
  QvfsQueryParams _queryParams;
  int32_t _signerVersion = 0;
  bool _enableHttps = false;
  bool _secondLevelDomain = false;
  bool _useNewClientVersion = true;
  QvoSharedString _requestType = QvoStrUtil::toPtr("unknown");
  std::function<int64_t()> _clock;
  QvfsStatusPtr _prepareStatus = QvfsStatus::OK();
  QvfsStatusPtr _bodyRefusal;
  std::string _subResourceQuery;
  std::string _otherQuery;
};

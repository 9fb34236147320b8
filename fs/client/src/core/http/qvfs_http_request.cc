#include "core/http/qvfs_http_request.h"

#include "ccapi/qvfs_util.h"
#include "core/http/qvfs_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_options.h"
#include "core/signer/qvfs_corvane_signer_v1.h"
#include "core/signer/qvfs_corvane_signer_v4.h"
#include "core/vev2_glog.h"
#include "core/xml/qvfs_request_xml.h"

namespace {

constexpr const char* kContentType = "Content-Type";
constexpr const char* kSecurityToken = "x-vos-security-token";
constexpr const char* kDateV4 = "X-Vos-Date";
constexpr const char* kAuthorization = "Authorization";

// At most the first 64 characters of a name for a message.
std::string shortName(const std::string& name) { return name.size() <= 64 ? name : name.substr(0, 64) + "..."; }

// A header value as a log line may show it: values of headers that carry credentials are hidden.
std::string shownHeaderValue(const std::string& name, const QvoSharedString& value) {
  if (QvoOptions::isSecretKey(name) || QvoStrUtil::equalsIgnoreCase(QvoStrUtil::toPtr(name), kAuthorization)) {
    return "***";
  }
  return QvoStrUtil::toPrint(value);
}

}  // namespace

QvfsHttpRequest::QvfsHttpRequest() : _requestXml(std::make_shared<QvfsRequestXml>()) {
  setMethod(QvoHttpMethod::POST);
}

QvfsHttpRequest::~QvfsHttpRequest() = default;

void QvfsHttpRequest::addQueryParam(const std::string& name, QvoSharedString value) {
  _queryParams[name] = value ? std::move(value) : QvoStrUtil::toPtr();
}

QvoSharedString QvfsHttpRequest::getQueryParam(const std::string& name) const {
  auto it = _queryParams.find(name);
  return it == _queryParams.end() ? nullptr : it->second;
}

QvoSharedString QvfsHttpRequest::encodePath(const QvoSharedString& path) {
  // The whole text, a NUL byte included (as %00), so a path is never cut short unseen.
  std::string encoded;
  if (path) QvfsUtil::encode(*path, encoded);
  return QvoStrUtil::moveToPtr(std::move(encoded));
}

int32_t QvfsHttpRequest::initRequestXml(const QvoSharedString& requestType) {
  if (!_requestXml) return -1;
  return _requestXml->initRequest(requestType, _requestUser, _bucket, _useNewClientVersion, _callerContext,
                                  _callerContextSignature);
}

void QvfsHttpRequest::writeBody(const std::function<void(QvfsRequestXml&)>& add) {
  _bodyRefusal.reset();
  _requestXml = std::make_shared<QvfsRequestXml>();
  if (initRequestXml(_requestType) != 0) {
    refuseBody(_requestXml->getRefusal() ? _requestXml->getRefusal()
                                         : QvfsStatus::InvalidArgument("request document cannot be built"));
    return;
  }
  add(*_requestXml);
  if (auto text = _requestXml->getXmlString()) {
    setBody(std::move(text));
    return;
  }
  refuseBody(_requestXml->getRefusal() ? _requestXml->getRefusal()
                                       : QvfsStatus::InvalidArgument("request document cannot be printed"));
}

void QvfsHttpRequest::refuseBody(QvfsStatusPtr status) {
  _bodyRefusal = std::move(status);
  setBody(nullptr);
  setBodyView({});
}

void QvfsHttpRequest::failPrepare(std::string message, QvfsCode code) {
  failPrepare(code == QVFS_INVALID_ARGUMENT ? QvfsStatus::InvalidArgument(message)
                                            : std::make_shared<QvfsStatus>(code, message));
}

void QvfsHttpRequest::failPrepare(QvfsStatusPtr status) {
  LOG(WARNING) << "request " << QvoStrUtil::toPrint(_requestType) << " not sent: " << status->text();
  _prepareStatus = std::move(status);
  getHeaders().erase(kAuthorization);
  setUrl(nullptr);
}

bool QvfsHttpRequest::checkHeaders() {
  for (const auto& [name, value] : getHeaders()) {
    if (!QvdcObjectHttpRequest::isValidHeaderName(name)) {
      failPrepare("Invalid header name: " + shortName(name));
      return false;
    }
    if (value && !QvdcObjectHttpRequest::isValidHeaderValue(*value)) {
      failPrepare("Invalid value of header " + shortName(name) + ": CR, LF or NUL");
      return false;
    }
  }
  return true;
}

bool QvfsHttpRequest::checkQueryParams() {
  for (const auto& [name, value] : _queryParams) {
    if (name.size() > QvfsHttpUtils::kMaxQueryParamLength ||
        (value && value->size() > QvfsHttpUtils::kMaxQueryParamLength)) {
      failPrepare("Query parameter longer than 1024 characters: " + shortName(name));
      return false;
    }
  }
  return true;
}

void QvfsHttpRequest::internalPrepareRequest() {
  _prepareStatus = QvfsStatus::OK();
  if (_bodyRefusal) {
    failPrepare(_bodyRefusal);
    return;
  }
  if (_authCredentials && !QvoStrUtil::isEmpty(_authCredentials->getSecurityToken())) {
    setHeader(kSecurityToken, _authCredentials->getSecurityToken());
  }
  if (QvoStrUtil::isEmpty(getHeader(kContentType))) setHeader(kContentType, QvoStrUtil::toPtr("text/plain"));
  if (_userRequestHeaders) {
    for (const auto& [name, value] : *_userRequestHeaders) {
      if (!name) continue;
      VLOG(99) << "userRequestHeader " << *name << "@" << shownHeaderValue(*name, value);
      setHeader(*name, value ? value : QvoStrUtil::toPtr());
    }
  }
  // The bucket comes from the store URI and becomes part of the host or the URL path.
  const std::string bucket = QvoStrUtil::toStrAllowingEmtpy(_bucket);
  if (!QvdcObjectHttpRequest::isValidBucket(bucket)) {
    failPrepare("Invalid bucket name: " + QvdcObjectHttpResponse::escapeControl(shortName(bucket)), QVFS_INVALID_PATH);
    return;
  }
  if (!QvfsSignerType::isSupported(_signerVersion)) {
    failPrepare("unsupported signer version " + std::to_string(_signerVersion));
    return;
  }
  if (!checkHeaders() || !checkQueryParams()) return;

  _subResourceQuery = QvfsHttpUtils::buildQueryParams(_queryParams, true, '?');
  _otherQuery = QvfsHttpUtils::buildQueryParams(_queryParams, false, _subResourceQuery.empty() ? '?' : '&');

  const int64_t signTime = _clock ? _clock() : QvfsHttpUtils::nowSeconds();
  auto self = shared_from_this();
  if (QvfsSignerType::isV1(_signerVersion)) {
    QvfsCorvaneSignerV1::setAuthorizeHeader(self, QvoStrUtil::toPtr(_subResourceQuery), signTime);
  } else {
    setHeader(kDateV4, QvfsHttpUtils::getISO8601Time(signTime, false));
    QvfsCorvaneSignerV4::setAuthorizeHeader(self, QvoStrUtil::toPtr(QvfsHttpUtils::buildQueryParamsV4(_queryParams)),
                                            signTime, false);
  }
  buildUrl();
}

void QvfsHttpRequest::buildUrl() {
  if (!QvoStrUtil::isEmpty(getUrl())) {
    setRootUrl(getUrl());
    return;
  }
  const std::string scheme = _enableHttps ? "https://" : "http://";
  const std::string& endpoint = *_endpoint;
  const std::string bucket = QvoStrUtil::toStrAllowingEmtpy(_bucket);
  if (_secondLevelDomain) {
    setRootUrl(QvoStrUtil::toPtr(scheme + endpoint));
    std::string first;
    if (auto pieces = QvoStrUtil::splitString(endpoint, ",")) {
      for (const auto& piece : *pieces) {
        if (!piece) continue;
        QvoStrUtil::trim(piece);
        if (piece->empty()) continue;
        first = *piece;
        break;
      }
    }
    if (first.empty()) {
      LOG(WARNING) << "Not invalid endpoint " << endpoint;
      return;
    }
    setHost(QvoStrUtil::toPtr(kPathStyleHost));
    setUrl(QvoStrUtil::toPtr(scheme + first + "/" + bucket + "/" + _subResourceQuery + _otherQuery));
    return;
  }
  const std::string host = bucket + "." + endpoint;
  setHost(QvoStrUtil::toPtr(host));
  setRootUrl(QvoStrUtil::toPtr(scheme + host));
  setUrl(QvoStrUtil::toPtr(scheme + host + "/" + _subResourceQuery + _otherQuery));
}

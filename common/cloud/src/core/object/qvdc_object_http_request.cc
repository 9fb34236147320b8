/*
 * Turns the stored bucket, key, query and credentials into a signed request with host and URL.
 * internalPrepareRequest is the entry point: it checks the bucket and then takes the Vos or the S3
 * path. Both set the token header, build the query text, check the headers, fill the shared
 * signing context, call a signer and finish in buildAddress. The signer receives the request
 * itself, so the headers it should see must be set before that call. Failures are not returned:
 * failPrepare records them in prepareCode_ and prepareMessage_ and empties the URL.
 */
#include "core/object/qvdc_object_http_request.h"

#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/qvdc_aws_signer_v2.h"
#include "core/signer/qvdc_aws_signer_v4.h"
#include "core/signer/qvdc_corvane_signer_v1.h"
#include "core/signer/qvdc_corvane_signer_v4.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

// One signing context lives as long as the request; fillSigningContext refills it on each
// preparation that reaches signing.
QvdcObjectHttpRequest::QvdcObjectHttpRequest() : signingContext_(std::make_shared<QvdcSigningContext>()) {}

QvdcObjectHttpRequest::~QvdcObjectHttpRequest() = default;

void QvdcObjectHttpRequest::setObject(const QvoSharedString& key) {
  // objectType_ must be set before the key, because it decides the stored form: encoded for S3, as
  // given for the others.
  if (objectType_ == QvdcObjectType::S3) {
    object_ = QvdcS3Utils::urlEncode(key, "/");
  } else {
    object_ = key ? key : QvoStrUtil::toPtr();
  }
}

void QvdcObjectHttpRequest::setUserRequestHeaders(QvoStringPairMapPtr headers) {
  VLOG(99) << "requestHeaders " << (headers ? 1 : 0);
  userHeaders_ = std::move(headers);
}

void QvdcObjectHttpRequest::addQueryParam(const std::string& name, QvoSharedString value) {
  // A null value is stored as an empty string, so a null from getQueryParam means that the name
  // was not added.
  queryParams_[name] = value ? std::move(value) : QvoStrUtil::toPtr();
}

QvoSharedString QvdcObjectHttpRequest::getQueryParam(const std::string& name) const {
  auto it = queryParams_.find(name);
  return it == queryParams_.end() ? nullptr : it->second;
}

QvoSharedString QvdcObjectHttpRequest::getVirtualHost() const {
  if (QvoStrUtil::isEmpty(bucket_)) return QvoStrUtil::toPtr(QvoStrUtil::toStrAllowingEmtpy(endpoint_));
  return QvoStrUtil::toPtr(*bucket_ + "." + QvoStrUtil::toStrAllowingEmtpy(endpoint_));
}

QvoSharedString QvdcObjectHttpRequest::securityToken() const {
  if (credentials_ == nullptr || QvoStrUtil::isEmpty(credentials_->getSecurityToken())) return nullptr;
  return credentials_->getSecurityToken();
}

// Takes the cheapest source first: a digest already known, then the chosen range of a local file,
// then the body in memory. The first choice saves reading the body a second time.
QvoSharedString QvdcObjectHttpRequest::bodyContentMd5() const {
  if (knownDigests_ && knownDigests_->md5Base64) return knownDigests_->md5Base64;
  if (isBodyWithLocalFile()) {
    return QvdcObjectUtils::contentMd5(getBodyWithLocalFile(), getBodySizeWithLocalFile(), getOffsetWithLocalFile());
  }
  return QvdcObjectUtils::contentMd5(getBodyView());
}

void QvdcObjectHttpRequest::fillSigningContext(int64_t signTime) {
  signingContext_->setProduct(VOS_SERVICE_TYPE);
  signingContext_->setRegion(region_);
  signingContext_->setBucket(bucket_);
  signingContext_->setKey(object_);
  // The request owns the context, so the context gets only a weak pointer back; a shared one would
  // form a cycle that keeps both alive. The pointer is empty unless a shared_ptr manages the
  // request.
  signingContext_->setRequest(weak_from_this());
  signingContext_->setCredentials(credentials_);
  signingContext_->setSignTime(signTime);
}

void QvdcObjectHttpRequest::failPrepare(int32_t code, std::string message) {
  prepareCode_ = code;
  prepareMessage_ = std::move(message);
  // A request prepared earlier may still hold a signature and a URL, and neither may survive a
  // failed preparation.
  removeHeader("Authorization");
  setUrl(QvoStrUtil::toPtr());
}

bool QvdcObjectHttpRequest::applyUserHeaders() {
  if (!userHeaders_) return true;
  // All caller headers are checked before the first is set, so a refused one does not leave the
  // others half applied.
  for (const auto& [name, value] : *userHeaders_) {
    if (!name) continue;
    if (!isValidHeaderName(*name) || (value && !isValidHeaderValue(*value))) {
      failPrepare(QvoStatusCode::INVALID_VALUE, "invalid character in request header " +
                                                    QvdcObjectHttpResponse::escapeControl(*name));
      return false;
    }
    if (isReservedHeader(*name)) {
      // The name goes into the message unescaped because it has just passed isValidHeaderName,
      // which rules out control characters.
      failPrepare(QvoStatusCode::INVALID_VALUE, "request header " + *name + " cannot be set by the caller");
      return false;
    }
  }
  for (const auto& [name, value] : *userHeaders_) {
    if (!name) continue;
    VLOG(99) << "userRequestHeader " << *name << "@" << QvoStrUtil::toPrint(value);
    setHeader(*name, value ? value : QvoStrUtil::toPtr());
  }
  return true;
}

// Looks at the whole header map just before signing, so it also covers headers that did not come
// through setUserRequestHeaders.
bool QvdcObjectHttpRequest::checkHeaders() {
  for (const auto& [name, value] : getHeaders()) {
    if (!isValidHeaderName(name) || (value && !isValidHeaderValue(*value))) {
      failPrepare(QvoStatusCode::INVALID_VALUE,
                  "invalid character in request header " + QvdcObjectHttpResponse::escapeControl(name));
      return false;
    }
  }
  return true;
}

void QvdcObjectHttpRequest::internalPrepareRequest() {
  // The outcome of an earlier preparation is cleared first, which lets the same request be
  // prepared again.
  prepareCode_ = 0;
  prepareMessage_.clear();
  if (!isValidBucket(QvoStrUtil::toStrAllowingEmtpy(bucket_))) {
    failPrepare(QvoStatusCode::INVALID_PATH,
                "Invalid bucket name: " + QvdcObjectHttpResponse::escapeControl(QvoStrUtil::toStrAllowingEmtpy(bucket_)));
    return;
  }
  // A put that must not overwrite answers differently when it is sent again after it went in.
  for (const auto& [name, value] : getHeaders()) {
    if ((QvoStrUtil::equalsIgnoreCase(name, "x-vos-forbid-overwrite") && QvoStrUtil::isTrue(value)) ||
        QvoStrUtil::equalsIgnoreCase(name, "If-None-Match")) {
      setIdempotent(false);
    }
  }
  // Every type other than S3 takes the Vos path.
  if (objectType_ == QvdcObjectType::S3) {
    prepareS3();
  } else {
    prepareVos();
  }
}

void QvdcObjectHttpRequest::prepareVos() {
  // A token header left by an earlier preparation goes when the credentials no longer carry one.
  if (auto token = securityToken()) {
    setHeader(*VOS_STS_SECURITY_TOKEN, token);
  } else {
    removeHeader(*VOS_STS_SECURITY_TOKEN);
  }
  // The default comes before the caller's headers, so that a content type given by the caller has
  // the last word.
  if (QvoStrUtil::isEmpty(getHeader(*VOS_CONTENT_TYPE))) setHeader(*VOS_CONTENT_TYPE, QvoStrUtil::toPtr("text/plain"));
  if (!applyUserHeaders()) return;
  // Only the operations named here get a body digest. It is set before the signer runs, and
  // callers cannot supply their own because Content-MD5 is a reserved name.
  if (enableMd5_ && (operation_ == QvdcObjectOperationType::PutObject ||
                     operation_ == QvdcObjectOperationType::UploadPart ||
                     operation_ == QvdcObjectOperationType::AppendObject)) {
    setHeader(*VOS_CONTENT_MD5, bodyContentMd5());
  }
  // The query text is built in two halves, and the V1 signer receives only the first. The second
  // half opens with '?' when the first is empty and with '&' otherwise: if sub is "?acl", rest
  // continues it with '&', and the two can simply be joined for the URL.
  auto sub = QvdcVosUtils::buildQueryParams(queryParams_, true, '?');
  auto rest = QvdcVosUtils::buildQueryParams(queryParams_, false, sub->empty() ? '?' : '&');
  if (!checkHeaders()) return;
  // The clock is read once, so the date header, the signing context and the signature share the
  // same second. clock_ replaces the system time when it is set.
  const int64_t signTime = clock_ ? clock_() : QvdcObjectUtils::nowSeconds();
  fillSigningContext(signTime);
  if (QvdcSignerType::isV1(objectType_, signerVersion_)) {
    setHeader(*VOS_DATE, QvdcVosUtils::getGmtStrTime(signTime));
    QvdcCorvaneSignerV1::setAuthorizeHeader(*this, sub);
  } else {
    // A version that is neither V1 nor V4 is logged and still signed with V4, so it does not fail
    // the preparation.
    if (!QvdcSignerType::isV4(objectType_, signerVersion_)) {
      LOG(WARNING) << "unsupported signer version " << signerVersion_ << " for vos!!! using signer v4 instead.";
    }
    service_ = VOS_SERVICE_TYPE;
    setHeader(*VOS_DATE_V4, QvdcVosUtils::getISO8601Time(signTime, false));
    QvdcCorvaneSignerV4::setAuthorizeHeader(*this, QvdcVosUtils::buildQueryParamsV4(queryParams_), signTime, false);
  }
  buildAddress(QvoStrUtil::toPtr(*sub + *rest));
}

void QvdcObjectHttpRequest::prepareS3() {
  if (auto token = securityToken()) {
    setHeader(*S3_STS_SECURITY_TOKEN, token);
  } else {
    removeHeader(*S3_STS_SECURITY_TOKEN);
  }
  auto sub = QvdcS3Utils::buildQueryParams(queryParams_, true, '?');
  auto rest = QvdcS3Utils::buildQueryParams(queryParams_, false, sub->empty() ? '?' : '&');
  if (!checkHeaders()) return;
  // As on the Vos path, a single reading of the clock serves both the headers and the signature.
  const int64_t signTime = clock_ ? clock_() : QvdcObjectUtils::nowSeconds();
  fillSigningContext(signTime);
  if (QvdcSignerType::isV2(objectType_, signerVersion_)) {
    if (QvoStrUtil::isEmpty(getHeader(*S3_DATE_V2))) setHeader(*S3_DATE_V2, QvdcS3Utils::getGmtStrTime(signTime));
    // On this path the body digest is set only for V2 signing, and before the signer is called.
    if (enableMd5_ && (operation_ == QvdcObjectOperationType::PutObject ||
                       operation_ == QvdcObjectOperationType::UploadPart)) {
      setHeader(*S3_CONTENT_MD5, bodyContentMd5());
    }
    // The public version-2 resource: its sub-resource list and the values as given.
    QvdcAwsSignerV2::setAuthorizeHeader(*this, QvdcS3Utils::buildV2SignedSubResources(queryParams_));
  } else {
    if (!QvdcSignerType::isV4(objectType_, signerVersion_)) {
      LOG(WARNING) << "unsupported signer version " << signerVersion_ << " for s3!!! using signer v4 instead.";
    }
    service_ = S3_SERVICE_TYPE;
    setHeader(*S3_DATE_V4, QvdcS3Utils::getISO8601Time(signTime, false));
    QvdcAwsSignerV4::setAuthorizeHeader(*this, QvdcS3Utils::buildQueryParamsV4(queryParams_), signTime, false);
  }
  buildAddress(QvoStrUtil::toPtr(*sub + *rest));
}

// Builds one of two address forms. With bucket b1, endpoint e1 and key "a/b", the virtual-host
// form has host b1.e1 and path "/a%2Fb" for Vos or "/a/b" for S3. The second-level form keeps e1
// as the address and puts the bucket in the path, as in "/b1/a/b".
void QvdcObjectHttpRequest::buildAddress(const QvoSharedString& query) {
  const std::string scheme = enableHttps_ ? "https://" : "http://";
  const bool vos = objectType_ != QvdcObjectType::S3;
  // The Vos URL path encodes every reserved byte of the key (a slash becomes %2F); the S3 key is
  // stored encoded with "/" kept.
  const std::string key = vos ? *QvdcVosUtils::urlEncode(object_, "") : QvoStrUtil::toStrAllowingEmtpy(object_);
  if (!secondLevelDomain_) {
    auto host = getVirtualHost();
    setHost(host);
    setRootUrl(QvoStrUtil::toPtr(scheme + *host));
    setUrl(QvoStrUtil::toPtr(scheme + *host + "/" + key + *query));
    return;
  }
  const std::string endpoints = QvoStrUtil::toStrAllowingEmtpy(endpoint_);
  setRootUrl(QvoStrUtil::toPtr(vos ? scheme + endpoints : endpoints));
  auto pieces = QvoStrUtil::splitString(endpoints, ",");
  // A piece made only of blanks names no endpoint.
  if (pieces != nullptr) {
    // Empty pieces go as well, since the search finds nothing in them; the list " ,e1" therefore
    // starts with e1.
    std::erase_if(*pieces, [](const QvoSharedString& p) { return p->find_first_not_of(" \t") == std::string::npos; });
  }
  if (pieces == nullptr || pieces->empty()) {
    LOG(WARNING) << "Not invalid endpoint " << QvoStrUtil::toPrint(endpoint_);
    // Host and URL would keep stale values: such a request is not sent.
    failPrepare(23005, "Failed to get object endpoint, please check your configuration.");
    return;
  }
  const std::string& first = *pieces->front();
  if (vos) {
    // Vos sends a fixed Host value here, while the URL below still points to the first endpoint.
    setHost(QvoStrUtil::toPtr(kVosSldHost));
  } else {
    // The first endpoint, its port kept unless it is the scheme's default (HTTP/1.1 Host).
    std::string address = first, port;
    // A bracketed IPv6 literal is split after its bracket: "[a:b]:8080" gives "[a:b]" and port
    // "8080".
    if (!address.empty() && address.front() == '[') {
      const size_t close = address.find(']');
      if (close != std::string::npos && close + 1 < address.size() && address[close + 1] == ':') {
        port = address.substr(close + 2);
        address.resize(close + 1);
      }
    } else if (size_t colon = address.rfind(':'); colon != std::string::npos && address.find(':') == colon) {
      // Without brackets, only text with exactly one colon is split. Several colons mean a bare
      // IPv6 literal, whose last group must not be taken for a port.
      port = address.substr(colon + 1);
      address.resize(colon);
    }
    // "e1:443" becomes Host "e1" under HTTPS but stays "e1:443" under HTTP. The URL keeps the
    // endpoint as configured in both cases.
    if (!port.empty() && port != (enableHttps_ ? "443" : "80")) address += ":" + port;
    setHost(QvoStrUtil::moveToPtr(std::move(address)));
  }
  setUrl(QvoStrUtil::toPtr(scheme + first + "/" + QvoStrUtil::toStrAllowingEmtpy(bucket_) + "/" + key + *query));
}

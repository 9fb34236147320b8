// The request record of every object-store REST operation in both dialects, and its preparation
// for sending: dialect headers, Content-MD5, query strings, signing context, signature, Host and
// URLs. Always owned through a shared pointer (the signing context refers back to it weakly).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/http/qvo_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvo_str_util.h"

class QvoAuthCredentials;
class QvdcSigningContext;

enum class QvdcObjectType : int32_t { Vos = 0, S3 = 1 };

// Codes 22 and 23 belong to no operation.
enum class QvdcObjectOperationType : int32_t {
  AbortMultipartUpload = 0,
  CompleteMultipartUpload = 1,
  CopyObject = 2,
  DeleteMultipleObjects = 3,
  DeleteObject = 4,
  GetObject = 5,
  GetObjectTagging = 6,
  HeadObject = 7,
  InitiateMultipartUpload = 8,
  ListMultipartUploads = 9,
  ListObjects = 10,
  ListObjectsV2 = 11,
  ListObjectVersions = 12,
  AppendObject = 13,
  BatchCopy = 14,
  DeleteObjectTagging = 15,
  GetBucketInfo = 16,
  GetObjectMeta = 17,
  PrefixLink = 18,
  PutObject = 19,
  PutObjectTagging = 20,
  RestoreObject = 21,
  UploadPart = 24,
  UploadPartCopy = 25,
  PutSymlink = 26,
  GetSymlink = 27,
  PutArchiveDirectRead = 28,
  GetArchiveDirectRead = 29,
  ListParts = 30,
};

// Signer selection by dialect and signer version; false for any other dialect value.
struct QvdcSignerType {
  static bool isV1(QvdcObjectType type, int32_t version) { return known(type) && version == 1; }
  static bool isV2(QvdcObjectType type, int32_t version) { return known(type) && version == 2; }
  static bool isV4(QvdcObjectType type, int32_t version) { return known(type) && (version == 4 || version == 0); }

 private:
  static bool known(QvdcObjectType type) { return type == QvdcObjectType::Vos || type == QvdcObjectType::S3; }
};

class QvdcObjectHttpRequest : public QvoHttpRequest, public std::enable_shared_from_this<QvdcObjectHttpRequest> {
 public:
  // Host of the vendor dialect in second-level-domain mode.
  static constexpr const char* kVosSldHost = "127.0.0.1";

  QvdcObjectHttpRequest();
  ~QvdcObjectHttpRequest() override;

  bool hasHeader(const std::string& name) const { return getHeaders().count(name) > 0; }
  void removeHeader(const std::string& name) { getHeaders().erase(name); }

  void setObjectType(QvdcObjectType type) { objectType_ = type; }
  QvdcObjectType getObjectType() const { return objectType_; }
  void setOperation(QvdcObjectOperationType operation) { operation_ = operation; }
  QvdcObjectOperationType getOperation() const { return operation_; }
  void setEndpoint(QvoSharedString endpoint) { endpoint_ = std::move(endpoint); }
  const QvoSharedString& getEndpoint() const { return endpoint_; }
  void setS3SldSignedEndpoint(QvoSharedString endpoint) { s3SldSignedEndpoint_ = std::move(endpoint); }
  const QvoSharedString& getS3SldSignedEndpoint() const { return s3SldSignedEndpoint_; }
  void setRegion(QvoSharedString region) { region_ = std::move(region); }
  const QvoSharedString& getRegion() const { return region_; }
  void setService(QvoSharedString service) { service_ = std::move(service); }
  const QvoSharedString& getService() const { return service_; }
  void setBucket(QvoSharedString bucket) { bucket_ = std::move(bucket); }
  const QvoSharedString& getBucket() const { return bucket_; }
  // S3: stores the key percent-encoded with "/" kept; Vos: stores it unchanged. Set the object
  // type first.
  virtual void setObject(const QvoSharedString& key);
  const QvoSharedString& getObject() const { return object_; }
  void setAuthCredentials(std::shared_ptr<QvoAuthCredentials> credentials) { credentials_ = std::move(credentials); }
  const std::shared_ptr<QvoAuthCredentials>& getAuthCredentials() const { return credentials_; }
  void setUserRequestHeaders(QvoStringPairMapPtr headers);
  const QvoStringPairMapPtr& getUserRequestHeader() const { return userHeaders_; }
  const std::shared_ptr<QvdcSigningContext>& getSigningContext() const { return signingContext_; }
  void setSignerVersion(int32_t version) { signerVersion_ = version; }
  int32_t getSignerVersion() const { return signerVersion_; }
  void setEnableHttps(bool enable) { enableHttps_ = enable; }
  bool enableHttps() const { return enableHttps_; }
  void setEnableMd5(bool enable) { enableMd5_ = enable; }
  bool enableMd5() const { return enableMd5_; }
  void setSecondLevelDomain(bool sld) { secondLevelDomain_ = sld; }
  bool isSecondLevelDomain() const { return secondLevelDomain_; }
  // Digests of the whole body taken where it was staged, so that preparing does not read it again.
  void setKnownBodyDigests(std::shared_ptr<const QvdcBodyDigests> digests) { knownDigests_ = std::move(digests); }
  QvoSharedString knownBodySha256Hex() const { return knownDigests_ ? knownDigests_->sha256Hex : nullptr; }

  // Sets the parameter, replacing an earlier value; a sub-resource without value gets "".
  void addQueryParam(const std::string& name, QvoSharedString value);
  // The value, or null when absent.
  QvoSharedString getQueryParam(const std::string& name) const;
  const QvdcQueryParams& getQueryParams() const { return queryParams_; }

  // The Host of virtual-host addressing: bucket + "." + endpoint, or the endpoint alone for a
  // request without bucket. The S3 V4 signer signs exactly this value when the request is sent
  // virtual-host style, so the signed and the sent Host never differ.
  QvoSharedString getVirtualHost() const;

  // Adds the dialect headers and Content-MD5, fills the signing context, signs, and builds Host,
  // root URL and URL. Repeatable: every run renews date and signature. Expects the credentials.
  // A request that must not be sent is left unsigned with an empty URL and its reason in the
  // prepare status: an invalid bucket (4112), a CR, LF or NUL in a header name or value or a user
  // header naming a signing, date, token or framing header (4120), an endpoint list without an
  // endpoint (23005).
  virtual void internalPrepareRequest();
  bool isPrepared() const { return prepareCode_ == 0; }
  int32_t getPrepareCode() const { return prepareCode_; }
  const std::string& getPrepareMessage() const { return prepareMessage_; }

  // A bucket that may go into a Host name and a URL path: letters, digits, ".", "-" and "_"
  // only, so "/", "?", "#", "@", ":" and blanks can never redirect a signed request, and not
  // made only of dots (a "." or ".." path segment). Empty is allowed (a request addressed to the
  // endpoint itself).
  static bool isValidBucket(std::string_view bucket);
  // Whether text may go into a header name (no ":" or blank either) or value: no CR, LF or NUL.
  static bool isValidHeaderName(std::string_view name);
  static bool isValidHeaderValue(std::string_view value);
  // Headers that preparation and signing own and that user headers may not set (any case):
  // Authorization, Host, Date, Content-MD5, Content-Length, Transfer-Encoding, Expect and every
  // dialect date, token and payload-hash header.
  static bool isReservedHeader(std::string_view name);

  // Source of the sign time in whole seconds (the wall clock unless replaced).
  void setSignClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

 private:
  void prepareVos();
  void prepareS3();
  void fillSigningContext(int64_t signTime);
  void buildAddress(const QvoSharedString& query);
  // Records why the request cannot be sent and makes sure it cannot be sent by mistake.
  void failPrepare(int32_t code, std::string message);
  // Applies the user headers (Vos); false after failPrepare.
  bool applyUserHeaders();
  // Every header name and value free of CR, LF and NUL; false after failPrepare.
  bool checkHeaders();
  QvoSharedString securityToken() const;
  QvoSharedString bodyContentMd5() const;

  QvdcObjectType objectType_ = QvdcObjectType::Vos;
  QvdcObjectOperationType operation_ = static_cast<QvdcObjectOperationType>(-1);  // none until set
  QvoSharedString endpoint_ = QvoStrUtil::toPtr();
  QvoSharedString s3SldSignedEndpoint_ = QvoStrUtil::toPtr();
  QvoSharedString region_ = QvoStrUtil::toPtr();
  QvoSharedString service_ = QvoStrUtil::toPtr();
  QvoSharedString bucket_ = QvoStrUtil::toPtr();
  QvoSharedString object_ = QvoStrUtil::toPtr();
  std::shared_ptr<QvoAuthCredentials> credentials_;
  QvoStringPairMapPtr userHeaders_;
  std::shared_ptr<QvdcSigningContext> signingContext_;
  QvdcQueryParams queryParams_;
  int32_t signerVersion_ = 0;
  bool enableHttps_ = false;
  bool enableMd5_ = false;
  bool secondLevelDomain_ = false;
  std::shared_ptr<const QvdcBodyDigests> knownDigests_;
  std::function<int64_t()> clock_;
  int32_t prepareCode_ = 0;
  std::string prepareMessage_;
};

// Per-call options of the object HTTP layer. The client repository caches one object HTTP client
// per cache key: everything that must give a separate client (endpoint, time-out, HTTPS, checks,
// dialect, signer, addressing, tenant, credential identity, the option map) is in the key;
// region, the signed SLD endpoint, request headers, retries and pool settings are not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/http/qvo_http_client_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_str_util.h"

class QvdcObjectHttpOptions : public QvoHttpClientOptions {
 public:
  using HeaderMap = std::unordered_map<std::string, QvoSharedString>;

  QvdcObjectHttpOptions() = default;
  QvdcObjectHttpOptions(QvoSharedString endpoint, std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials);
  // Copies the base options and the strings into new strings; shares the credential options and
  // the header values (the header map itself is new). Null: defaults.
  explicit QvdcObjectHttpOptions(const std::shared_ptr<QvdcObjectHttpOptions>& other);
  ~QvdcObjectHttpOptions() override = default;

  const char* type() const override { return "QvdcObjectHttpClient"; }
  StrPtr getCacheKey() const override;

  const QvoSharedString& getEndpoint() const { return endpoint_; }
  void setEndpoint(QvoSharedString v) { endpoint_ = std::move(v); }
  const QvoSharedString& getS3SldSignedEndpoint() const { return s3SldSignedEndpoint_; }
  void setS3SldSignedEndpoint(QvoSharedString v) { s3SldSignedEndpoint_ = std::move(v); }
  const QvoSharedString& getRegion() const { return region_; }
  // A null or empty region keeps the previous one.
  void setRegion(const QvoSharedString& v) {
    if (!QvoStrUtil::isEmpty(v)) region_ = v;
  }
  const QvoSharedString& getTenant() const { return tenant_; }
  void setTenant(QvoSharedString v) { tenant_ = std::move(v); }
  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getCredentialProviderOptions() const {
    return credentials_;
  }
  void setCredentialProviderOptions(std::shared_ptr<QvoAuthCredentialsProviderOptions> v) {
    credentials_ = std::move(v);
  }
  const std::shared_ptr<HeaderMap>& getRequestHeaders() const { return requestHeaders_; }
  void setRequestHeaders(std::shared_ptr<HeaderMap> v) { requestHeaders_ = std::move(v); }
  bool isSecondLevelDomain() const { return secondLevelDomain_; }
  void setSecondLevelDomain(bool v) { secondLevelDomain_ = v; }
  bool getEnableMd5() const { return enableMd5_; }
  void setEnableMd5(bool v) { enableMd5_ = v; }
  bool getEnableCrc64() const { return enableCrc64_; }
  void setEnableCrc64(bool v) { enableCrc64_ = v; }
  QvdcObjectType getObjectType() const { return objectType_; }
  void setObjectType(QvdcObjectType v) { objectType_ = v; }
  int32_t getSignerVersion() const { return signerVersion_; }
  void setSignerVersion(int32_t v) { signerVersion_ = v; }

 private:
  QvoSharedString endpoint_;
  QvoSharedString s3SldSignedEndpoint_;
  QvoSharedString region_;
  QvoSharedString tenant_;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials_;
  std::shared_ptr<HeaderMap> requestHeaders_;
  bool secondLevelDomain_ = false;
  bool enableMd5_ = false;
  bool enableCrc64_ = true;
  QvdcObjectType objectType_ = QvdcObjectType::Vos;
  int32_t signerVersion_ = 0;
};

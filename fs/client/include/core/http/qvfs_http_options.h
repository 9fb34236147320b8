// Per-call options of one namespace request: where to send it, how to sign it, who sends it, and
// the identity under which the HTTP client repository keeps the client that sends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/http/qvo_http_client_options.h"
#include "core/qvo_str_util.h"

class QvoAuthCredentialsProviderOptions;
class QvoOperationOptions;

// Signer chosen by a signer version: 1 is version 1; 0 (the default) and 4 are version 4; every
// other version has no signer.
struct QvfsSignerType {
  static bool isV1(int32_t version) { return version == 1; }
  static bool isV4(int32_t version) { return version == 4 || version == 0; }
  static bool isSupported(int32_t version) { return isV1(version) || isV4(version); }
};

class QvfsHttpOptions : public QvoHttpClientOptions {
 public:
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;
  using HeaderMapPtr = QvoStringPairMapPtr;

  static constexpr const char* kType = "QvfsHttpClient";

  QvfsHttpOptions() = default;
  QvfsHttpOptions(StrPtr endpoint, ProviderOptionsPtr providerOptions);
  ~QvfsHttpOptions() override = default;

  const char* type() const override { return kType; }
  // "ENDPOINT:<endpoint>;TIMEOUT:<ms>[URI:<addresses>][;HTTPS][;CRC64][;MD5]:V4|:V1[;SLD]
  // [;TENANT:<tenant>];EMPTY_CREDENTIAL|;<provider key>[;HASH=<fold of the options>]".
  StrPtr getCacheKey() const override;
  // Options of the block data requests: every key/value pair and the provider options, unless
  // block data is signed with the cloud backend's own data credentials (isDataKeysOwn).
  std::shared_ptr<QvoOperationOptions> getOperationOptions() const;
  // Block data of a namespace with an account id is signed with the data credentials the cloud
  // backend was set up with, never with those of the namespace calls.
  bool isDataKeysOwn() const { return _dataKeysOwn; }
  void setDataKeysOwn(bool v) { _dataKeysOwn = v; }

  StrPtr getEndpoint() const { return _endpoint; }
  void setEndpoint(StrPtr v) { _endpoint = std::move(v); }
  StrPtr getRegion() const { return _region; }
  void setRegion(StrPtr v) { _region = std::move(v); }
  StrPtr getService() const { return _service; }
  void setService(StrPtr v) { _service = std::move(v); }
  StrPtr getTenant() const { return _tenant; }
  void setTenant(StrPtr v) { _tenant = std::move(v); }
  StrPtr getHttpAddress() const { return _httpAddress; }
  void setHttpAddress(StrPtr v) { _httpAddress = std::move(v); }
  ProviderOptionsPtr getCredentialProviderOptions() const { return _providerOptions; }
  void setCredentialProviderOptions(ProviderOptionsPtr v) { _providerOptions = std::move(v); }
  HeaderMapPtr getRequestHeaders() const { return _requestHeaders; }
  void setRequestHeaders(HeaderMapPtr v) { _requestHeaders = std::move(v); }
  bool isSecondLevelDomain() const { return _secondLevelDomain; }
  void setSecondLevelDomain(bool v) { _secondLevelDomain = v; }
  bool isUseNewClientVersion() const { return _useNewClientVersion; }
  void setUseNewClientVersion(bool v) { _useNewClientVersion = v; }
  StrPtr getSecondaryEndpoint() const { return _secondaryEndpoint; }
  void setSecondaryEndpoint(StrPtr v) { _secondaryEndpoint = std::move(v); }
  ProviderOptionsPtr getSecondaryCredentialProviderOptions() const { return _secondaryProviderOptions; }
  void setSecondaryCredentialProviderOptions(ProviderOptionsPtr v) { _secondaryProviderOptions = std::move(v); }
  HeaderMapPtr getSecondaryRequestHeaders() const { return _secondaryRequestHeaders; }
  void setSecondaryRequestHeaders(HeaderMapPtr v) { _secondaryRequestHeaders = std::move(v); }
  bool isSecondarySecondLevelDomain() const { return _secondarySecondLevelDomain; }
  void setSecondarySecondLevelDomain(bool v) { _secondarySecondLevelDomain = v; }
  bool getEnableMd5() const { return _enableMd5; }
  void setEnableMd5(bool v) { _enableMd5 = v; }
  bool getEnableCrc64() const { return _enableCrc64; }
  void setEnableCrc64(bool v) { _enableCrc64 = v; }
  int32_t getSignerVersion() const { return _signerVersion; }
  void setSignerVersion(int32_t v) { _signerVersion = v; }
  StrPtr getBucket() const { return _bucket; }
  void setBucket(StrPtr v) { _bucket = std::move(v); }
  StrPtr getNsName() const { return _nsName; }
  void setNsName(StrPtr v) { _nsName = std::move(v); }
  StrPtr getRequestUser() const { return _requestUser; }
  void setRequestUser(StrPtr v) { _requestUser = std::move(v); }
  StrPtr getVosUser() const { return _vosUser; }
  void setVosUser(StrPtr v) { _vosUser = std::move(v); }
  StrPtr getClientAddress() const { return _clientAddress; }
  void setClientAddress(StrPtr v) { _clientAddress = std::move(v); }
  StrPtr getClientName() const { return _clientName; }
  void setClientName(StrPtr v) { _clientName = std::move(v); }
  StrPtr getAccessMethod() const { return _accessMethod; }
  void setAccessMethod(StrPtr v) { _accessMethod = std::move(v); }

 private:
  StrPtr _endpoint = QvoStrUtil::toPtr();
  StrPtr _region = QvoStrUtil::toPtr();
  StrPtr _service = QvoStrUtil::toPtr();
  StrPtr _tenant = QvoStrUtil::toPtr();
  StrPtr _httpAddress = QvoStrUtil::toPtr();
  ProviderOptionsPtr _providerOptions;
  bool _dataKeysOwn = false;
  HeaderMapPtr _requestHeaders;
  bool _secondLevelDomain = false;
  bool _useNewClientVersion = true;
  StrPtr _secondaryEndpoint;
  ProviderOptionsPtr _secondaryProviderOptions;
  HeaderMapPtr _secondaryRequestHeaders;
  bool _secondarySecondLevelDomain = false;
  bool _enableMd5 = false;
  bool _enableCrc64 = false;
  int32_t _signerVersion = 0;
  StrPtr _bucket = QvoStrUtil::toPtr();
  StrPtr _nsName = QvoStrUtil::toPtr();
  StrPtr _requestUser = QvoStrUtil::toPtr();
  StrPtr _vosUser = QvoStrUtil::toPtr();
  StrPtr _clientAddress = QvoStrUtil::toPtr();
  StrPtr _clientName = QvoStrUtil::toPtr();
  StrPtr _accessMethod = QvoStrUtil::toPtr();
};

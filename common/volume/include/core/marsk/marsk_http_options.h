// Settings of one catalog HTTP client; their cache key identifies the client in the HTTP client
// repository and holds no secret (the credential options contribute their own, hashed, key).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/http/qvo_http_client_options.h"

class QvoAuthCredentialsProviderOptions;

class MarskHttpOptions : public QvoHttpClientOptions {
 public:
  using HeaderMap = std::map<std::string, StrPtr>;
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;

  MarskHttpOptions() = default;
  MarskHttpOptions(StrPtr endpoint, ProviderOptionsPtr providerOptions)
      : _endpoint(std::move(endpoint)), _providerOptions(std::move(providerOptions)) {}
  // Base settings copied, strings and the header map new, provider options shared. Null:
  // defaults.
  explicit MarskHttpOptions(const std::shared_ptr<MarskHttpOptions>& source);
  ~MarskHttpOptions() override = default;

  const char* type() const override { return "MarskHttpClient"; }
  StrPtr getCacheKey() const override;

  const StrPtr& getEndpoint() const { return _endpoint; }
  void setEndpoint(StrPtr v) { _endpoint = std::move(v); }
  const StrPtr& getRegion() const { return _region; }
  // An absent or empty region is ignored.
  void setRegion(StrPtr v) {
    if (v && !v->empty()) _region = std::move(v);
  }
  const StrPtr& getService() const { return _service; }
  void setService(StrPtr v) { _service = std::move(v); }
  const StrPtr& getTenant() const { return _tenant; }
  void setTenant(StrPtr v) { _tenant = std::move(v); }
  const ProviderOptionsPtr& getCredentialProviderOptions() const { return _providerOptions; }
  void setCredentialProviderOptions(ProviderOptionsPtr v) { _providerOptions = std::move(v); }
  const std::shared_ptr<HeaderMap>& getRequestHeaders() const { return _requestHeaders; }
  void setRequestHeaders(std::shared_ptr<HeaderMap> v) { _requestHeaders = std::move(v); }
  bool getEnableMd5() const { return _enableMd5; }
  void setEnableMd5(bool v) { _enableMd5 = v; }
  int32_t getSignerVersion() const { return _signerVersion; }
  void setSignerVersion(int32_t v) { _signerVersion = v; }

 private:
  StrPtr _endpoint;
  StrPtr _region;
  StrPtr _service;
  StrPtr _tenant;
  ProviderOptionsPtr _providerOptions;
  std::shared_ptr<HeaderMap> _requestHeaders;
  bool _enableMd5 = false;
  int32_t _signerVersion = 0;
};

// A token-service request: query parameters that preparation completes with the common
// parameters, a fresh nonce and time, and the HMAC-SHA1 signature, then turns into the URL
// "https://" + endpoint + "/?" + canonical query.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/http/qvo_http_request.h"
#include "core/http/qvo_http_response.h"

class QvoAuthCredentials;

class QvoAuthStsHttpRequest : public QvoHttpRequest {
 public:
  using ParamMap = std::map<std::string, StrPtr>;

  QvoAuthStsHttpRequest();
  ~QvoAuthStsHttpRequest() override;

  // Fills the common parameters, signs and sets the URL; any earlier signature is dropped first,
  // so a request can be prepared again for a retry.
  virtual void internalPrepareRequest();

  void setAuthCredentials(std::shared_ptr<QvoAuthCredentials> credentials) { _credentials = std::move(credentials); }
  const std::shared_ptr<QvoAuthCredentials>& getAuthCredentials() const { return _credentials; }
  void setEndpoint(StrPtr endpoint) { _endpoint = std::move(endpoint); }
  const StrPtr& getEndpoint() const { return _endpoint; }
  void setRegion(StrPtr region) { _region = std::move(region); }
  const StrPtr& getRegion() const { return _region; }
  void setEnableHttps(bool https) { _enableHttps = https; }
  bool enableHttps() const { return _enableHttps; }
  void setSecondLevelDomain(bool v) { _secondLevelDomain = v; }
  bool isSecondLevelDomain() const { return _secondLevelDomain; }

  void addQueryParam(const StrPtr& name, StrPtr value);
  StrPtr getQueryParam(const StrPtr& name) const;
  ParamMap& getQueryParams() { return _queryParams; }
  // Encoded names in byte order, "=" and the encoded value only for a non-empty value, "&"
  // between parameters.
  StrPtr buildQueryParams() const;
  // Base64 HMAC-SHA1 of "GET&%2F&" + encode(canonical query), keyed with secret + "&".
  StrPtr getSignatureStr() const;

  // Where preparation takes its time and nonce; tests install fixed ones. Null restores the
  // system clock and 128 bits from the cryptographic generator.
  static void setTimeSource(std::function<int64_t()> secondsNow);
  static void setNonceSource(std::function<std::string()> nonce);

 protected:
  StrPtr _formatName;
  StrPtr _versionName;
  StrPtr _signatureName;
  StrPtr _signatureMethodName;
  StrPtr _signatureNonceName;
  StrPtr _signatureVersionName;
  StrPtr _accessKeyIdName;
  StrPtr _timestampName;
  StrPtr _actionName;
  StrPtr _endpoint;
  StrPtr _region;
  std::shared_ptr<QvoAuthCredentials> _credentials;
  ParamMap _queryParams;
  bool _enableHttps = false;
  bool _secondLevelDomain = false;
};

// Outcome of a token-service request; always has a status object.
class QvoAuthStsHttpResponse : public QvoHttpResponse {
 public:
  QvoAuthStsHttpResponse() = default;
  ~QvoAuthStsHttpResponse() override = default;
};

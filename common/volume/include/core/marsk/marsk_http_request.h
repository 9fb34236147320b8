// A catalog request: path name, endpoint, region, service, credentials, extra headers and the
// query parameters of one call, and the preparation that turns them into the wire form (headers,
// date, signature, URL). The API action travels as the header "x-zcs-action".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/http/qvo_http_request.h"

class QvoAuthCredentials;

// Header names and fixed values of the catalog client.
namespace marsk_headers {
using StrPtr = std::shared_ptr<std::string>;
extern const StrPtr MARSK_CONTENT_TYPE;
extern const StrPtr MARSK_DATE;
extern const StrPtr MARSK_HOST;
extern const StrPtr MARSK_ACCEPT;
extern const StrPtr MARSK_CONTENT_MD5;
extern const StrPtr MARSK_AUTHORIZATION;
extern const StrPtr MARSK_SECURITY_TOKEN;
extern const StrPtr MARSK_SDK_INVOKE_TYPE_KEY;
extern const StrPtr MARSK_SDK_INVOKE_TYPE_VAL;
extern const StrPtr MARSK_SDK_CLIENT_KEY;
extern const StrPtr MARSK_SDK_CLIENT_VAL;
extern const StrPtr MARSK_ZCS_VERSION_KEY;
extern const StrPtr MARSK_ZCS_VERSION_VAL;
extern const StrPtr MARSK_ZCS_SIGNATURE_METHOD_KEY;
extern const StrPtr MARSK_ZCS_SIGNATURE_METHOD_VAL;
extern const StrPtr MARSK_ZCS_SIGNATURE_VERSION_KEY;
extern const StrPtr MARSK_ZCS_SIGNATURE_VERSION_VAL;
extern const StrPtr MARSK_USER_AGENT_MODULE_KEY;
extern const StrPtr MARSK_USER_AGENT_FEATURES_KEY;
extern const StrPtr MARSK_USER_AGENT_EXTENDED_KEY;
}  // namespace marsk_headers

// Versions 0 and 2 are V2; version 4 is the one called V3. Every request is signed V2.
struct MarskSignerType {
  static bool isV2(int32_t v) { return v == 2 || v == 0; }
  static bool isV3(int32_t v) { return v == 4; }
};

class MarskHttpRequest : public QvoHttpRequest, public std::enable_shared_from_this<MarskHttpRequest> {
 public:
  using HeaderMap = std::map<std::string, StrPtr>;
  using QueryParams = std::map<std::string, StrPtr>;

  MarskHttpRequest();
  ~MarskHttpRequest() override;

  // Headers, date, signature and URL; again after each credential refresh.
  virtual void internalPrepareRequest();

  void setAction(const StrPtr& action);
  StrPtr getAction() const;
  void setPathname(StrPtr v) { _pathname = std::move(v); }
  const StrPtr& getPathname() const { return _pathname; }
  void setEndpoint(StrPtr v) { _endpoint = std::move(v); }
  const StrPtr& getEndpoint() const { return _endpoint; }
  void setRegion(StrPtr v) { _region = std::move(v); }
  const StrPtr& getRegion() const { return _region; }
  void setService(StrPtr v) { _service = std::move(v); }
  const StrPtr& getService() const { return _service; }
  void setAuthCredentials(std::shared_ptr<QvoAuthCredentials> v) { _credentials = std::move(v); }
  const std::shared_ptr<QvoAuthCredentials>& getAuthCredentials() const { return _credentials; }
  void setEnableHttps(bool v) { _enableHttps = v; }
  bool enableHttps() const { return _enableHttps; }
  void setSignerVersion(int32_t v) { _signerVersion = v; }
  int32_t getSignerVersion() const { return _signerVersion; }

  void addQueryParam(const std::string& name, StrPtr value) { _queryParams[name] = std::move(value); }
  // The value, or null when the name was never put.
  StrPtr getQueryParam(const std::string& name) const;
  const QueryParams& getQueryParams() const { return _queryParams; }

  void setUserRequestHeaders(std::shared_ptr<HeaderMap> headers);
  const std::shared_ptr<HeaderMap>& getUserRequestHeader() const { return _userHeaders; }

  // Where preparation takes the request time (seconds since the epoch); tests install fixed
  // ones. Null restores the system clock.
  static void setTimeSource(std::function<int64_t()> secondsNow);

 private:
  StrPtr _pathname;
  StrPtr _endpoint;
  StrPtr _region;
  StrPtr _service;
  std::shared_ptr<QvoAuthCredentials> _credentials;
  std::shared_ptr<HeaderMap> _userHeaders;
  QueryParams _queryParams;
  int32_t _signerVersion = 0;
  bool _enableHttps = false;
};

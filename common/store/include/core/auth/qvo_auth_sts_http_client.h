// HTTP client of the token service: keeps the long-term credentials of its options, prepares
// (fills, signs, addresses) every request before each attempt, refuses a request without
// endpoint, and stops retrying on errors that a repeat cannot mend.
#pragma once

#include <memory>
#include <string>

#include "core/http/qvo_http_client.h"
#include "core/http/qvo_http_client_options.h"

class QvoAuthCredentials;

class QvoAuthStsHttpOptions : public QvoHttpClientOptions {
 public:
  QvoAuthStsHttpOptions() = default;
  QvoAuthStsHttpOptions(StrPtr endpoint, std::shared_ptr<QvoAuthCredentials> credentials)
      : _endpoint(std::move(endpoint)), _credentials(std::move(credentials)) {}
  ~QvoAuthStsHttpOptions() override = default;

  const char* type() const override { return "QvoAuthStsHttpClientType"; }
  // "EMPTY_CREDENTIAL", or "ENDPOINT:" + endpoint [+ ";HTTPS"] + ";AK:" + key id + ";SK-HASH:" +
  // a hash of secret and token.
  StrPtr getCacheKey() const override;

  const StrPtr& getEndpoint() const { return _endpoint; }
  void setEndpoint(StrPtr endpoint) { _endpoint = std::move(endpoint); }
  const std::shared_ptr<QvoAuthCredentials>& getCredentials() const { return _credentials; }
  void setCredentials(std::shared_ptr<QvoAuthCredentials> credentials) { _credentials = std::move(credentials); }
  const StrPtr& getRegion() const { return _region; }
  void setRegion(StrPtr region) { _region = std::move(region); }
  bool isSecondLevelDomain() const { return _secondLevelDomain; }
  void setSecondLevelDomain(bool v) { _secondLevelDomain = v; }

 private:
  StrPtr _endpoint;
  StrPtr _region;
  std::shared_ptr<QvoAuthCredentials> _credentials;
  bool _secondLevelDomain = false;
};

class QvoAuthStsHttpClient : public QvoHttpClient {
 public:
  class Registrator {
   public:
    Registrator();
  };

  QvoAuthStsHttpClient() = default;
  ~QvoAuthStsHttpClient() override = default;

  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);
  static std::shared_ptr<QvoHttpClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                               std::shared_ptr<QvoHttpClientOptions> options);

  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) override;
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;
  // False when the status text names an error a repeat cannot mend (404, 403, 400, signature or
  // key errors).
  bool shouldRetry(std::shared_ptr<QvoStatus> status) override;
  // Signs the request afresh before a repeat: new nonce and time, the old signature dropped.
  qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                             std::shared_ptr<QvoStatus> status) override;
  static int64_t getCurrentTime();

 private:
  std::shared_ptr<QvoAuthCredentials> _credentials;

  static inline Registrator _registrator;
};

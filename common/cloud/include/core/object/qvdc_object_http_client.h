// The HTTP client of every object-store REST call. Around each send of the SDK's HTTP client it
// fetches credentials, prepares and signs the request, decides which failures are final, refreshes
// the credentials (forced after a rejected signature, an unknown key or an expired token) and
// re-signs between attempts, and completes the reply's status with endpoint and request id.
//
// Clients come from the HTTP client repository under the type "QvdcObjectHttpClient": the
// identity is "TYPE:QvdcObject;" + the options' cache key, so calls with equal options share one
// client, one connection pool and one credential provider. A client keeps no per-call state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/http/qvo_http_client.h"

class QvdcObjectHttpRequest;
class QvdcObjectHttpResponse;
class QvoAuthCredentialsProvider;
class QvoAuthCredentialsProviderOptions;
class QvoHandleCtx;
class QvoStatus;

class QvdcObjectHttpClient : public QvoHttpClient {
 public:
  // Registers identify and create under "QvdcObjectHttpClient"; runs once per process.
  class Registrator {
   public:
    Registrator();
  };

  QvdcObjectHttpClient();
  ~QvdcObjectHttpClient() override;

  // "TYPE:QvdcObject" + ";" + the options' cache key. Null options: 4120 "config is null".
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);
  // A new, initialised client; null (the context carrying why) when init fails.
  static std::shared_ptr<QvoHttpClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                               std::shared_ptr<QvoHttpClientOptions> options);

  // The base init (options, backend), then the credential provider of the options' provider
  // options: 1001 "credential provider options is null" without them, the credential service's
  // error when it has no provider for them.
  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) override;

  // Sends an object request (QvdcObjectHttpRequest / QvdcObjectHttpResponse): endpoint check
  // (23005), credentials, preparation (a request that cannot be prepared is not sent), the
  // attempt loop, then the signing context, endpoint and request id on the reply's status.
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;
  // False when the status text holds a word that makes the failure final; which words depends on
  // whether the provider hands out temporary credentials.
  bool shouldRetry(std::shared_ptr<QvoStatus> status) override;
  // Fetches credentials again (forced after SecurityTokenExpired, SignatureDoesNotMatch or
  // InvalidAccessKeyId) and prepares the request anew; on failure the status takes the error.
  qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                             std::shared_ptr<QvoStatus> status) override;

  // Seconds since the epoch.
  static int64_t getCurrentTime();

  const std::shared_ptr<QvoAuthCredentialsProvider>& getCredentialProvider() const { return _provider; }
  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getCredentialProviderOptions() const {
    return _providerOptions;
  }
  // Forced credential refreshes asked of the provider so far (diagnostics and tests).
  int64_t getForcedRefreshCount() const { return _forcedRefreshes.load(); }

 private:
  // Prepares the request; false, with the failure on the status, when it cannot be sent.
  bool prepare(QvdcObjectHttpRequest& request, QvoStatus& status);
  // Warns once per client when a security token would travel in clear to a host other than the
  // loopback interface.
  void warnPlainToken(const QvdcObjectHttpRequest& request);

  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
  std::shared_ptr<QvoAuthCredentialsProvider> _provider;
  std::atomic<bool> _plainTokenWarned{false};
  std::atomic<int64_t> _forcedRefreshes{0};

  static inline Registrator _objectRegistrator;
};

// HTTP client of the catalog service: fetches credentials before a request is signed, retries by
// the error names the service writes into its replies, refreshes (forcing a reload for credential
// errors) and re-signs between attempts, and maps the reply envelope to the call's status.
#pragma once

#include <memory>
#include <string>

#include "core/http/qvo_http_client.h"

class MarskHttpRequest;
class MarskHttpResponse;
class QvoAuthCredentialsProvider;
class QvoAuthCredentialsProviderOptions;

class MarskHttpClient : public QvoHttpClient {
 public:
  class Registrator {
   public:
    Registrator();
  };

  MarskHttpClient() = default;
  ~MarskHttpClient() override = default;

  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);
  static std::shared_ptr<QvoHttpClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                               std::shared_ptr<QvoHttpClientOptions> options);

  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) override;
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;
  bool shouldRetry(std::shared_ptr<QvoStatus> status) override;
  // After the exchange, all attempts included: reads the reply's body and turns its envelope into
  // the reply's status. A successful exchange whose body cannot be read whole fails with 3005 and
  // the body's head.
  static void finishReply(MarskHttpRequest& request, MarskHttpResponse& response);
  qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                             std::shared_ptr<QvoStatus> status) override;

 private:
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
  std::shared_ptr<QvoAuthCredentialsProvider> _provider;

  static inline Registrator _registrator;
};

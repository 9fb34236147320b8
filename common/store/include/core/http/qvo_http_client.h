// The HTTP client facade through which every store client sends its requests, and the backend
// interface. A facade owns one backend chosen by its options and sends each request as a task:
// bounded attempts with exponential back-off, a refresh hook between attempts, a per-client retry
// decision, and two request counters. Facades come from the HTTP client repository, which shares
// them by identity ("QvoHttp." + connection group); store clients derive from the facade and
// register their own types the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/http/qvo_http_client_options.h"
#include "core/http/qvo_http_request.h"
#include "core/http/qvo_http_response.h"
#include "runtime/coro/lazy.h"

class QvoHandleCtx;
class QvoStatus;

// One backend. Each send makes exactly one attempt: it resets the response first and leaves the
// outcome in the response's status (0 = success); failures never throw. Backends are held by
// shared pointers made for their concrete type.
class QvoHttpAbstractClient {
 public:
  virtual void reset() = 0;
  virtual void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) = 0;
  virtual qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                  std::shared_ptr<QvoHttpResponse> response) = 0;

 protected:
  ~QvoHttpAbstractClient() = default;
};

class QvoHttpCurlClient;
class QvoHttpCoroClient;

class QvoHttpClient {
 public:
  class Registrator {
   public:
    Registrator();
  };

  QvoHttpClient();
  virtual ~QvoHttpClient();
  QvoHttpClient(const QvoHttpClient&) = delete;
  QvoHttpClient& operator=(const QvoHttpClient&) = delete;

  // A client's identity in the client repository: the prefix, then ";" and the options' cache
  // key when they have one. Without options: the prefix, with 4120 "config is null" in ctx.
  static std::string cacheIdentity(const std::shared_ptr<QvoHandleCtx>& ctx,
                                   const std::shared_ptr<QvoHttpClientOptions>& options, const char* prefix);

  // Keeps the options and builds the backend they name; 1001 "http options is null" without.
  virtual void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);
  // Blocks until the request has finished; the outcome is in the response.
  virtual void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response);
  virtual qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                  std::shared_ptr<QvoHttpResponse> response);
  // The retry loop over one backend.
  virtual qvrt::coro::Lazy<void> asyncTask(std::shared_ptr<QvoHttpAbstractClient> client,
                                           std::shared_ptr<QvoHttpRequest> request,
                                           std::shared_ptr<QvoHttpResponse> response);
  // Whether a failed attempt may be retried; the facade's own answer is always true.
  virtual bool shouldRetry(std::shared_ptr<QvoStatus> status);
  // Hooks between attempts, after the back-off wait: the request first, then the backend.
  virtual qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                                     std::shared_ptr<QvoStatus> status);
  virtual void refreshClient(std::shared_ptr<QvoHttpAbstractClient> client, std::shared_ptr<QvoStatus> status);
  // Whether the retry loop may send the request again after this failed attempt: always, unless
  // the request is not idempotent and may have reached the server without an answer.
  virtual bool mayReplay(QvoHttpRequest& request, QvoHttpResponse& response);

  // Repository functions of the type "QvoHttpClient".
  static std::shared_ptr<QvoHttpClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                               std::shared_ptr<QvoHttpClientOptions> options);
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);

  // The backend built for the type, or null.
  std::shared_ptr<QvoHttpAbstractClient> getClient(QvoHttpLibType type);
  const std::shared_ptr<QvoHttpClientOptions>& getOptions() const { return _options; }

  // The reply-code label of the code counter: code % 1000 above 6000, else the code.
  static std::string replyCodeLabel(int32_t code);
  // Back-off before attempt k + 1 (k >= 1): interval * 2^(k-1) milliseconds, capped at one hour.
  static int64_t backoffMillis(int64_t interval, int32_t k);

 protected:
  std::shared_ptr<QvoHttpClientOptions> _options;
  // The backend over the RPC layer's HTTP channels (QvoHttpBrpcClient), held through the
  // interface.
  std::shared_ptr<QvoHttpAbstractClient> _brpcClient;
  std::shared_ptr<QvoHttpCurlClient> _curlClient;
  std::shared_ptr<QvoHttpCoroClient> _coroClient;
  std::mutex _switchLock;

 private:
  // Counts one finished request in the request metrics.
  static void countRequest(int32_t code);

  static inline Registrator _registrator;
};

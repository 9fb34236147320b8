/*
 * Sends HTTP requests through one of three backends and repeats failed ones. init stores the
 * options and builds the backend they name, so it has to run before a send. A send picks its
 * backend under _switchLock, passes it to asyncTask for the attempts and then counts the final
 * code. The outcome travels in the response object, which successive attempts share; code 0 means
 * success. sendRequest is the blocking form of asyncSendRequest and waits for that coroutine to
 * end.
 */
#include "core/http/qvo_http_client.h"

#include <chrono>
#include <limits>

#include "core/http/qvo_http_brpc_client.h"
#include "core/http/qvo_http_coro_client.h"
#include "core/http/qvo_http_curl_client.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/async_await.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sleep.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "runtime/fiber.h"

namespace {

constexpr int64_t kMaxBackoffMillis = 3600 * 1000;

// Continues the awaiting task on a worker thread: a synchronous backend must not block an I/O
// thread, which the back-off timer resumed the task on.
auto resumeOnWorker() {
  return qvrt::coro::asyncAwait<void>(nullptr, [](auto handler) {
    // If no fiber can be started, the handler runs right here; otherwise the awaiting coroutine
    // would stay suspended for good.
    if (qvrt::fiber::start(nullptr, [handler] { handler(); }) != 0) handler();
  });
}

// The server answered with an error status (so the request was refused, not lost on the way).
bool answeredWithError(QvoHttpResponse& response) {
  int32_t http = response.getHttpStatus();
  // The coroutine backend gives 2001, 2002 and 1009 to transport errors, which can strike after
  // the status line. So 503 with code 6503 is an answer, while 503 with code 2002 is not.
  int32_t code = response.getStatus()->code();
  bool errorStatus = http == 203 || (http >= 300 && http <= 599);
  return errorStatus && code != 2001 && code != 2002 && code != 1009;
}

bool onIoThread() { return qvrt::coro::globalIoContextPool().currentExecutor() != nullptr; }

}  // namespace

QvoHttpClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getHttpClientService()->getHttpClientRepository();
  repository->registerIdentityFunc("QvoHttpClient", &QvoHttpClient::identify);
  repository->registerCreateFunc("QvoHttpClient", &QvoHttpClient::create);
}

QvoHttpClient::QvoHttpClient() = default;

QvoHttpClient::~QvoHttpClient() = default;

// Prefix "P" with cache key "k" gives "P;k"; a null or empty key leaves "P". Null options also
// return the bare prefix, so the error in ctx alone tells that case apart.
std::string QvoHttpClient::cacheIdentity(const std::shared_ptr<QvoHandleCtx>& ctx,
                                         const std::shared_ptr<QvoHttpClientOptions>& options, const char* prefix) {
  std::string identity = prefix;
  if (options == nullptr) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "config is null");
    return identity;
  }
  auto key = options->getCacheKey();
  if (key != nullptr && !key->empty()) identity.append(";").append(*key);
  return identity;
}

std::shared_ptr<QvoHttpClient> QvoHttpClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                     std::shared_ptr<QvoHttpClientOptions> options) {
  // The result is non-null even for null options: init then reports 1001 through ctx and leaves
  // the client without a backend.
  auto client = std::make_shared<QvoHttpClient>();
  client->init(std::move(ctx), std::move(options));
  return client;
}

std::string QvoHttpClient::identify(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoHttpClientOptions> options) {
  return std::string("QvoHttp.") + QvoStrUtil::toCStr(options ? options->getConnectionGroup() : nullptr);
}

void QvoHttpClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  if (!options) {
    if (ctx) ctx->setError(1001, "http options is null");
    return;
  }
  std::lock_guard<std::mutex> lock(_switchLock);
  _options = std::move(options);
  switch (_options->getHttpLib()) {
    case QVO_HTTP_LIB_BRPC:
      _brpcClient = std::make_shared<QvoHttpBrpcClient>(_options);
      break;
    case QVO_HTTP_LIB_CURL:
      _curlClient = std::make_shared<QvoHttpCurlClient>(_options);
      break;
    // Values other than brpc and curl get the coroutine client, in line with the fallback of
    // QvoHttpClientOptions::libOf.
    default:
      _coroClient = std::make_shared<QvoHttpCoroClient>(_options);
      break;
  }
}

// Null means that backend was not built. asyncSendRequest calls this under _switchLock, because
// another send may be filling in _curlClient.
std::shared_ptr<QvoHttpAbstractClient> QvoHttpClient::getClient(QvoHttpLibType type) {
  switch (type) {
    case QVO_HTTP_LIB_BRPC:
      return _brpcClient;
    case QVO_HTTP_LIB_CURL:
      return _curlClient;
    case QVO_HTTP_LIB_CORO:
      return _coroClient;
  }
  return nullptr;
}

void QvoHttpClient::sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) {
  if (_options && _options->getHttpLib() == QVO_HTTP_LIB_CORO && onIoThread()) {
    // The send would need this thread's connections (or its back-off timer) while it blocks.
    LOG(ERROR) << "A blocking HTTP send on an I/O thread is refused: it could wait for itself";
    response->reset();
    response->setStatus(1001, std::make_shared<std::string>("blocking HTTP send on an I/O thread"));
    return;
  }
  // This thread only waits for the reply: let the exchange run on it.
  qvrt::http::BlockingExchangeScope blocking;
  // syncAwait returns after the whole exchange, retries included, so the blocking scope above
  // covers all of it.
  qvrt::coro::syncAwait(asyncSendRequest(std::move(request), std::move(response)));
}

// Turns 6000 + status and 50000 + status back into the HTTP status: 6404 becomes "404" and 50418
// becomes "418", while 2001 stays "2001".
std::string QvoHttpClient::replyCodeLabel(int32_t code) { return std::to_string(code > 6000 ? code % 1000 : code); }

// Wait after attempt k, doubling each time: an interval of 1000 gives 1000, 2000, 4000 and so on,
// and from k = 13 (4096000) the cap of 3600000 applies. A zero or negative interval means no wait.
int64_t QvoHttpClient::backoffMillis(int64_t interval, int32_t k) {
  if (interval <= 0 || k < 1) return 0;
  int64_t wait = interval;
  for (int32_t i = 1; i < k; ++i) {
    // Stopping at the cap keeps a large k from overflowing the product.
    if (wait >= kMaxBackoffMillis) break;
    wait *= 2;
  }
  return std::min(wait, kMaxBackoffMillis);
}

qvrt::coro::Lazy<void> QvoHttpClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                       std::shared_ptr<QvoHttpResponse> response) {
  std::shared_ptr<QvoHttpAbstractClient> backend;
  {
    std::lock_guard<std::mutex> lock(_switchLock);
    if (_options) {
      // HTTPS and bodies from a local file are moved from brpc to curl. The change is written into
      // the shared options, so later sends stay on curl too, and the curl client is built just
      // once.
      if ((_options->getEnableHttps() || request->isBodyWithLocalFile()) && _options->getHttpLib() == QVO_HTTP_LIB_BRPC) {
        _options->setHttpLib(QVO_HTTP_LIB_CURL);
        if (!_curlClient) _curlClient = std::make_shared<QvoHttpCurlClient>(_options);
      }
      backend = getClient(_options->getHttpLib());
    }
  }
  // The lock is released by now, so it is not held across a suspension; the local shared_ptr keeps
  // the backend alive meanwhile.
  if (backend) {
    co_await asyncTask(backend, request, response);
  } else {
    // Options naming a backend this facade never built: fail instead of sending nowhere.
    response->reset();
    response->setStatus(1001, std::make_shared<std::string>("HttpClient backend is null"));
  }
  // Runs once per send with the code of its last attempt; retries are not counted separately.
  countRequest(response->getStatus()->code());
}

// k counts attempts begun, the first included: a retry count of 3 allows three sends with two
// waits between them. The first attempt runs even for a count of 0. The count is read again around
// each attempt, so a changed option takes effect during the loop.
qvrt::coro::Lazy<void> QvoHttpClient::asyncTask(std::shared_ptr<QvoHttpAbstractClient> client,
                                                std::shared_ptr<QvoHttpRequest> request,
                                                std::shared_ptr<QvoHttpResponse> response) {
  bool synchronousBackend = !std::dynamic_pointer_cast<QvoHttpCoroClient>(client);
  int32_t k = 0;
  for (;;) {
    int32_t n = _options->getRetryCount();
    if (k != 0 && k >= n) co_return;
    ++k;
    co_await client->asyncSendRequest(request, response);
    std::shared_ptr<QvoStatus> status = response->getStatus();
    if (status->code() == 0) co_return;
    if (!shouldRetry(status)) co_return;
    n = _options->getRetryCount();
    // After the last attempt the request ends at once: no wait and no refresh for nothing.
    if (k >= n) co_return;
    if (!mayReplay(*request, *response)) co_return;
    // The message may hold the server's error document: only its size is logged.
    VLOG(2) << "errorCode: " << status->code() << ", errorMessage: [" << status->toString().size()
            << " characters], retry: " << k
            << ", max retry count: " << n << ", start to refresh the client.";
    int64_t wait = backoffMillis(_options->getRetryInterval(), k);
    co_await qvrt::coro::sleepFor(std::chrono::milliseconds(wait));
    if (synchronousBackend && onIoThread()) co_await resumeOnWorker();
    // Both refresh steps get the status of the failed attempt and finish before the next one
    // starts.
    co_await asyncRefreshRequest(request, status);
    refreshClient(client, status);
  }
}

// Accepts every failure, so the attempt limit and mayReplay alone decide here.
bool QvoHttpClient::shouldRetry(std::shared_ptr<QvoStatus>) { return true; }

bool QvoHttpClient::mayReplay(QvoHttpRequest& request, QvoHttpResponse& response) {
  // A request that is not idempotent goes once when it may have reached the server and no
  // answer came back.
  return request.isIdempotent() || !response.isRequestSent() || answeredWithError(response);
}

qvrt::coro::Lazy<void> QvoHttpClient::asyncRefreshRequest(std::shared_ptr<QvoHttpRequest>, std::shared_ptr<QvoStatus>) {
  co_return;
}

// The backend may be serving other sends at this moment, since asyncSendRequest hands the same
// object to all of them.
void QvoHttpClient::refreshClient(std::shared_ptr<QvoHttpAbstractClient> client, std::shared_ptr<QvoStatus>) {
  if (client) client->reset();
}

void QvoHttpClient::countRequest(int32_t code) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  int32_t level = metrics->getMetricsLevel();
  // Level 2 and above write both counters, level 1 just the total, lower levels none.
  if (level >= 2) {
    metrics->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_code_httpclient_count", {replyCodeLabel(code)}, 1);
  }
  if (level >= 1) metrics->incCounter(QvoMetricsType::STATIC, "tarvosdk_request_count", {}, 1);
}

/*
 * Sends token-service requests through the shared HTTP client code and signs them just before they
 * leave. Registrator gives the repository identify, which names a client by its options' key, and
 * create, which makes one and fills it through init. A synchronous send blocks on the coroutine
 * version. That one checks the request, hands it the client's credentials, lets it build its
 * signed URL and passes it to the base client. For a repeat, shouldRetry judges the status text
 * and asyncRefreshRequest signs the request afresh.
 */
#include "core/auth/qvo_auth_sts_http_client.h"

#include <chrono>
#include <sstream>

#include "core/auth/qvo_auth_hash.h"
#include "core/auth/qvo_auth_sts_http_request.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {
constexpr const char* kNoEndpoint = "Failed to get object endpoint, please check your configuration.";
}  // namespace

// The key has to tell clients apart by endpoint, HTTPS flag and credentials, because init stores
// the credentials in the client. The secret and the security token enter as one chained hash, so
// neither stands in the key as text, while the access key id does.
QvoHttpClientOptions::StrPtr QvoAuthStsHttpOptions::getCacheKey() const {
  if (!_credentials) return std::make_shared<std::string>("EMPTY_CREDENTIAL");
  uint64_t h = qvo_auth::combineHash(0, _credentials->getAccessKeySecret());
  h = qvo_auth::combineHash(h, _credentials->getSecurityToken());
  std::ostringstream out;
  out << "ENDPOINT:" << QvoStrUtil::toPrint(_endpoint);
  if (getEnableHttps()) out << ";HTTPS";
  out << ";AK:" << QvoStrUtil::toPrint(_credentials->getAccessKeyId()) << ";SK-HASH:" << h;
  return std::make_shared<std::string>(out.str());
}

QvoAuthStsHttpClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getHttpClientService()->getHttpClientRepository();
  repository->registerIdentityFunc("QvoAuthStsHttpClientType", &QvoAuthStsHttpClient::identify);
  repository->registerCreateFunc("QvoAuthStsHttpClientType", &QvoAuthStsHttpClient::create);
}

std::string QvoAuthStsHttpClient::identify(std::shared_ptr<QvoHandleCtx> ctx,
                                           std::shared_ptr<QvoHttpClientOptions> options) {
  std::string identity = "TYPE:QvoAuthSts";
  if (!options) {
    if (ctx) ctx->setError(4120, "config is null");
    // The bare type prefix still comes back, so a caller has to read the context to notice the
    // missing options.
    return identity;
  }
  auto key = options->getCacheKey();
  if (!QvoStrUtil::isEmpty(key)) identity += "." + *key;
  return identity;
}

std::shared_ptr<QvoHttpClient> QvoAuthStsHttpClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                            std::shared_ptr<QvoHttpClientOptions> options) {
  if (!options) return nullptr;
  // init reports failure through the context alone, so one is made when the caller gave none.
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto client = std::make_shared<QvoAuthStsHttpClient>();
  client->init(ctx, std::move(options));
  return ctx->isOk() ? client : nullptr;
}

void QvoAuthStsHttpClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  QvoHttpClient::init(ctx, options);
  // An error of the base set-up stays in place; the cast below could put its own error over it.
  if (ctx && !ctx->isOk()) return;
  auto stsOptions = std::dynamic_pointer_cast<QvoAuthStsHttpOptions>(options);
  if (!stsOptions) {
    if (ctx) ctx->setError(1001, "sts credential options is null");
    return;
  }
  _credentials = stsOptions->getCredentials();
}

void QvoAuthStsHttpClient::sendRequest(std::shared_ptr<QvoHttpRequest> request,
                                       std::shared_ptr<QvoHttpResponse> response) {
  qvrt::coro::syncAwait(asyncSendRequest(std::move(request), std::move(response)));
}

qvrt::coro::Lazy<void> QvoAuthStsHttpClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                              std::shared_ptr<QvoHttpResponse> response) {
  auto stsRequest = std::dynamic_pointer_cast<QvoAuthStsHttpRequest>(request);
  if (!stsRequest) {
    response->setStatus(1001, std::make_shared<std::string>("not a token-service request"));
    co_return;
  }
  if (QvoStrUtil::isEmpty(stsRequest->getEndpoint())) {
    LOG(ERROR) << kNoEndpoint;
    response->setStatus(23005, std::make_shared<std::string>(kNoEndpoint));
    co_return;
  }
  // The credentials must be set first: preparing the request writes the access key id into the
  // query and signs with the secret.
  stsRequest->setAuthCredentials(_credentials);
  stsRequest->internalPrepareRequest();
  co_await QvoHttpClient::asyncSendRequest(request, response);
}

bool QvoAuthStsHttpClient::shouldRetry(std::shared_ptr<QvoStatus> status) {
  static const char* const kStopWords[] = {"404 Not Found",       "NoSuchKey",          "Bad Request",
                                           "ObjectDoesNotMatchPrefixLink", "SignatureDoesNotMatch",
                                           "InvalidAccessKeyId", "403 Forbidden"};
  // A null status becomes "null", which holds none of the stop words, so it is retried. A text
  // containing "403 Forbidden" is not.
  std::string text = status ? status->toString() : std::string("null");
  for (const char* word : kStopWords) {
    if (text.find(word) != std::string::npos) return false;
  }
  return true;
}

qvrt::coro::Lazy<void> QvoAuthStsHttpClient::asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                                                 std::shared_ptr<QvoStatus>) {
  // A repeat of the same nonce and time is refused by a service that remembers nonces.
  if (auto stsRequest = std::dynamic_pointer_cast<QvoAuthStsHttpRequest>(request)) {
    // The request still holds the credentials given to it by the send, so only nonce, time and
    // signature need renewing.
    stsRequest->internalPrepareRequest();
  }
  co_return;
}

int64_t QvoAuthStsHttpClient::getCurrentTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

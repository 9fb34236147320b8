#include "core/object/qvdc_object_http_base_call.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/object/qvdc_object_utils.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {

constexpr const char* kNoService = "Failed to get QvdcObjectClientService, please check your configuration.";

// Quotes dropped, hex digits lower-cased.
std::string normalEtag(std::string etag) {
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  for (char& c : etag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return etag;
}

bool hexToBytes(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]);
    int lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The probe's headers that a call reads from a put, an append or a completed upload.
void copyProbeHeaders(const QvdcObjectHttpResponse& probe, QvdcObjectHttpResponse& response) {
  static const char* const kNames[] = {"ETag", "x-vos-version-id", "x-amz-version-id", "x-vos-hash-crc64ecma",
                                       "x-vos-next-append-position", "x-vos-request-id"};
  for (const auto& [header, value] : probe.getHeaders()) {
    for (const char* name : kNames) {
      if (sameName(header, name)) response.setHeader(header, value);
    }
  }
}

// A header of the probe by name in any letter case; empty when absent.
std::string probeHeader(const QvdcObjectHttpResponse& probe, const std::string& name) {
  for (const auto& [header, value] : probe.getHeaders()) {
    if (sameName(header, name)) return QvoStrUtil::toStrAllowingEmtpy(value);
  }
  return std::string();
}

}  // namespace

QvdcObjectHttpBaseCall::QvdcObjectHttpBaseCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : _options(options ? std::move(options) : std::make_shared<QvdcObjectHttpOptions>()),
      _clientService(QvoStoreCore::getInstance().getHttpClientService()) {}

QvdcObjectHttpBaseCall::~QvdcObjectHttpBaseCall() = default;

void QvdcObjectHttpBaseCall::initRequestWithOptions(const std::shared_ptr<QvdcObjectHttpRequest>& request) const {
  if (request == nullptr) return;
  request->setEndpoint(_options->getEndpoint());
  request->setSecondLevelDomain(_options->isSecondLevelDomain());
  request->setEnableHttps(_options->getEnableHttps());
  request->setEnableMd5(_options->getEnableMd5());
  // The request's header map is its own: a call may add to it without touching the options.
  QvoStringPairMapPtr headers;
  if (const auto& optionHeaders = _options->getRequestHeaders()) {
    headers = std::make_shared<QvoStringPairMap>();
    for (const auto& [name, value] : *optionHeaders) (*headers)[QvoStrUtil::toPtr(name)] = value;
  }
  request->setUserRequestHeaders(headers);
  request->setSignerVersion(_options->getSignerVersion());
  if (!QvoStrUtil::isEmpty(_options->getRegion())) {
    request->setRegion(_options->getRegion());
  } else if (request->getObjectType() == QvdcObjectType::S3) {
    request->setRegion(QvdcS3Utils::getRegionFromEndpoint(_options->getEndpoint()));
  } else {
    request->setRegion(QvdcVosUtils::getRegionFromEndpoint(_options->getEndpoint()));
  }
  if (!QvoStrUtil::isEmpty(_options->getS3SldSignedEndpoint())) {
    request->setS3SldSignedEndpoint(_options->getS3SldSignedEndpoint());
  }
}

void QvdcObjectHttpBaseCall::checkRequestEndpoint(QvoSharedString& endpoint) const {
  if (QvoStrUtil::isEmpty(endpoint)) endpoint = _options->getEndpoint();
}

std::shared_ptr<QvdcObjectHttpClient> QvdcObjectHttpBaseCall::getObjectHttpClient(
    const std::shared_ptr<QvoHandleCtx>& ctx) const {
  if (_clientService == nullptr) {
    ctx->setErrCode(QvoStatusCode::INVALID_ARGUMENT);
    ctx->setErrMsg(QvoStrUtil::toPtr(kNoService));
    return nullptr;
  }
  auto client = std::dynamic_pointer_cast<QvdcObjectHttpClient>(_clientService->getHttpClient(ctx, _options));
  if (client == nullptr) {
    LOG(ERROR) << "getHttpClient failed";
    if (ctx->isOk()) ctx->setError(QvoStatusCode::INVALID_VALUE, "HttpClient is null");
  }
  return client;
}

bool QvdcObjectHttpBaseCall::mayHaveBeenApplied(const QvdcObjectHttpResponse& response) {
  if (response.isOk()) return false;
  if (response.getRetryCnt() > 0) return true;
  return response.isRequestSent() && response.getHttpStatus() == 0;
}

void QvdcObjectHttpBaseCall::takeStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                        const std::shared_ptr<QvdcObjectHttpResponse>& response) {
  if (ctx) ctx->setStatus(response->getStatus());
}

qvrt::coro::Lazy<bool> QvdcObjectHttpBaseCall::reconcile(std::shared_ptr<QvdcObjectHttpClient> client,
                                                         std::shared_ptr<QvdcObjectHttpRequest> request,
                                                         std::shared_ptr<QvdcObjectHttpResponse> response) {
  if (!_reconciler || !mayHaveBeenApplied(*response)) co_return false;
  auto failure = response->getStatus();
  const int32_t code = failure->code();
  const std::string text = failure->toString();
  if (!co_await _reconciler(client, response)) {
    VLOG(2) << "The store does not hold what the failed request would have made; its failure stands";
    co_return false;
  }
  LOG(INFO) << "Request to " << QvoStrUtil::toPrint(request->getBucket()) << "/"
            << QvoStrUtil::toPrint(request->getObject()) << " failed with " << code
            << " after it may have been carried out; the store holds its result, so it succeeded";
  VLOG(2) << "Reconciled failure: " << text;
  response->setStatus(0, nullptr);
  auto status = response->getObjectStatus();
  status->setEndPoint(request->getEndpoint());
  status->setRequestId(response->getRequestId());
  co_return true;
}

void QvdcObjectHttpBaseCall::send(const std::shared_ptr<QvdcObjectHttpClient>& client,
                                  const std::shared_ptr<QvoHandleCtx>& ctx,
                                  const std::shared_ptr<QvdcObjectHttpRequest>& request,
                                  const std::shared_ptr<QvdcObjectHttpResponse>& response) {
  _reconciled = false;
  client->sendRequest(request, response);
  if (_reconciler && mayHaveBeenApplied(*response)) {
    _reconciled = qvrt::coro::syncAwait(reconcile(client, request, response));
  }
  takeStatus(ctx, response);
}

qvrt::coro::Lazy<void> QvdcObjectHttpBaseCall::asyncSend(std::shared_ptr<QvdcObjectHttpClient> client,
                                                         std::shared_ptr<QvoHandleCtx> ctx,
                                                         std::shared_ptr<QvdcObjectHttpRequest> request,
                                                         std::shared_ptr<QvdcObjectHttpResponse> response) {
  _reconciled = false;
  co_await client->asyncSendRequest(request, response);
  _reconciled = co_await reconcile(client, request, response);
  takeStatus(ctx, response);
}

qvrt::coro::Lazy<std::shared_ptr<QvdcObjectHttpResponse>> QvdcObjectHttpBaseCall::asyncHeadObject(
    std::shared_ptr<QvdcObjectHttpClient> client, QvoSharedString bucket, QvoSharedString key) const {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setObjectType(_options->getObjectType());
  request->setOperation(QvdcObjectOperationType::HeadObject);
  request->setMethod(QvoHttpMethod::HEAD);
  request->setBucket(std::move(bucket));
  request->setObject(key);
  initRequestWithOptions(request);
  auto response = std::make_shared<QvdcObjectHttpResponse>();
  co_await client->asyncSendRequest(request, response);
  co_return response;
}

QvdcObjectHttpBaseCall::Reconciler QvdcObjectHttpBaseCall::objectHolds(QvoSharedString bucket, QvoSharedString key,
                                                                     std::string etag, int64_t length) const {
  return [this, bucket, key, etag = normalEtag(std::move(etag)), length](
             std::shared_ptr<QvdcObjectHttpClient> client,
             std::shared_ptr<QvdcObjectHttpResponse> response) -> qvrt::coro::Lazy<bool> {
    auto probe = co_await asyncHeadObject(client, bucket, key);
    if (!probe->isOk()) co_return false;
    if (etag.empty() || normalEtag(probeHeader(*probe, "ETag")) != etag) co_return false;
    if (length >= 0 && probeHeader(*probe, "Content-Length") != std::to_string(length)) co_return false;
    copyProbeHeaders(*probe, *response);
    co_return true;
  };
}

QvdcObjectHttpBaseCall::Reconciler QvdcObjectHttpBaseCall::appendReached(QvoSharedString bucket, QvoSharedString key,
                                                                       int64_t position, int64_t length,
                                                                       std::string crc64) const {
  return [this, bucket, key, next = std::to_string(position + length), crc64](
             std::shared_ptr<QvdcObjectHttpClient> client,
             std::shared_ptr<QvdcObjectHttpResponse> response) -> qvrt::coro::Lazy<bool> {
    auto probe = co_await asyncHeadObject(client, bucket, key);
    if (!probe->isOk()) co_return false;
    if (probeHeader(*probe, "x-vos-next-append-position") != next) co_return false;
    if (!crc64.empty() && probeHeader(*probe, "x-vos-hash-crc64ecma") != crc64) co_return false;
    copyProbeHeaders(*probe, *response);
    co_return true;
  };
}

std::string QvdcObjectHttpBaseCall::multipartEtag(const std::vector<std::string>& partEtags) {
  std::string digests;
  for (const auto& etag : partEtags) {
    std::string hex = normalEtag(etag);
    if (hex.size() != 32 || !hexToBytes(hex, digests)) return std::string();
  }
  auto md5 = QvdcObjectUtils::md5(digests.data(), digests.size());
  return *QvdcObjectUtils::toHEX(md5, false) + "-" + std::to_string(partEtags.size());
}

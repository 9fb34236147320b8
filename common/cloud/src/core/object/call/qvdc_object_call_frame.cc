#include "core/object/call/qvdc_object_call_frame.h"

#include "core/qvo_store_core.h"

namespace qvdc_call {

bool adoptReadFailure(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, QvdcObjectHttpResponse& response) {
  auto status = response.getStatus();
  if (status && status->getErrCode() != 0) {
    if (ctx->getStatus() != status) ctx->setStatus(status);
    return false;
  }
  return true;
}

std::shared_ptr<std::string> prefixed(const char* prefix, const std::shared_ptr<std::string>& message) {
  std::string text = prefix;
  if (message) text += *message;
  return QvoStrUtil::toPtr(text);
}

std::string requestIdTag(const QvoSharedString& requestId) { return cat("[ RequestId : ", p(requestId), " ] "); }

std::string timingTail(const CommonTimer& timer, const QvoSharedString& serverTime, const char* durText) {
  return cat(durText, timer.elapsed2(), " vosServerElapsed ", p(serverTime));
}

std::string failureTail(int32_t code, const std::shared_ptr<std::string>& message) {
  return cat(", errorCode: ", code, ", errorMessage: ", p(message));
}

std::string failureTail(const std::shared_ptr<QvoStatus>& status) {
  return status ? failureTail(status->getErrCode(), status->getErrMsg()) : failureTail(0, nullptr);
}

namespace {
std::shared_ptr<QvoMetricsService> metricsAt(int minLevel) {
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (!metrics || metrics->getMetricsLevel() < minLevel) return nullptr;
  return metrics;
}
std::vector<std::string> label(const QvoSharedString& bucket) { return {bucket ? *bucket : std::string()}; }
}  // namespace

void count(int minLevel, const char* name, int64_t amount) {
  if (auto m = metricsAt(minLevel)) m->incCounter(QvoMetricsType::STATIC, name, {}, amount);
}

void countBucket(int minLevel, const char* name, const QvoSharedString& bucket, int64_t amount) {
  if (auto m = metricsAt(minLevel)) m->incCounter(QvoMetricsType::DYNAMIC, name, label(bucket), amount);
}

void summary(int minLevel, const char* name, double value) {
  if (auto m = metricsAt(minLevel)) m->updateSummary(QvoMetricsType::STATIC, name, {}, value);
}

void summaryBucket(int minLevel, const char* name, const QvoSharedString& bucket, double value) {
  if (auto m = metricsAt(minLevel)) m->updateSummary(QvoMetricsType::DYNAMIC, name, label(bucket), value);
}

void latency(int minLevel, const char* name, const CommonTimer& timer) {
  if (auto m = metricsAt(minLevel))
    m->updateSummary(QvoMetricsType::STATIC, name, {}, static_cast<double>(timer.elapsedMilli()));
}

void latencyBucket(int minLevel, const char* name, const QvoSharedString& bucket, const CommonTimer& timer) {
  if (auto m = metricsAt(minLevel))
    m->updateSummary(QvoMetricsType::DYNAMIC, name, label(bucket), static_cast<double>(timer.elapsedMilli()));
}

void qosBlock(QvdcObjectHttpResponse& response, const QvoSharedString& requestId, const QvoSharedString& bucket,
              const std::function<std::string()>& phrase) {
  QvoSharedString text = response.getQosDelayTime();
  if (QvoStrUtil::isEmpty(text)) return;
  int64_t delay = 0;
  if (!QvoStrUtil::stoll(text, delay)) delay = 0;
  count(1, "tarvosdk_qos_delay_latency", delay);
  countBucket(2, "tarvosdk_bucket_qos_delay_count", bucket, 1);
  summaryBucket(2, "tarvosdk_bucket_qos_delay_latency", bucket, static_cast<double>(delay));
  LOG(WARNING) << requestIdTag(requestId) << phrase() << ", qosDelayTime: " << *text;
}

namespace {

// What follows the send: the failure branch, or the QoS block, the reply's reading, the success
// line and the metrics.
void afterSend(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const std::shared_ptr<QvdcObjectHttpResponse>& response,
               const SyncRun& run, const CommonTimer& timer) {
  QvoSharedString requestId = response->getRequestId();
  auto tag = [&] { return run.compactTag ? cat("[RequestId:", p(requestId), "] ") : requestIdTag(requestId); };
  auto status = response->getStatus();
  if (status && status->getErrCode() != 0) {
    int32_t code = status->getErrCode();
    auto message = status->getErrMsg();
    vlog(run.failureLevel, [&] { return tag() + (run.failure ? run.failure() : std::string()) + failureTail(code, message); });
    if (run.remap) run.remap(code, message);
    return;
  }
  if (run.beforeRead) run.beforeRead(requestId);
  if (run.read && !run.read()) return;
  if (!adoptReadFailure(ctx, *response)) {
    vlog(run.failureLevel, [&] { return tag() + (run.failure ? run.failure() : std::string()) + failureTail(ctx->getStatus()); });
    return;
  }
  QvoSharedString serverTime = response->getServerTime();
  vlog(run.successLevel, [&] {
    return tag() + (run.success ? run.success() : std::string()) + timingTail(timer, serverTime, run.durText);
  });
  if (run.metrics) run.metrics(timer);
}

}  // namespace

void runSync(QvdcObjectHttpBaseCall& call, const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
             const std::shared_ptr<QvdcObjectHttpRequest>& request,
             const std::shared_ptr<QvdcObjectHttpResponse>& response, const SyncRun& run) {
  auto client = call.getObjectHttpClient(ctx);
  if (!client) return;
  if (run.precheck && !run.precheck()) return;
  if (run.start) vlog(run.startLevel, run.start);
  CommonTimer timer;
  if (run.prepare && !run.prepare()) return;
  call.send(client, ctx, request, response);
  afterSend(ctx, response, run, timer);
}

qvrt::coro::Lazy<void> runAsync(QvdcObjectHttpBaseCall& call, std::shared_ptr<QvdcStoreHandleCtx> ctx,
                                std::shared_ptr<QvdcObjectHttpRequest> request,
                                std::shared_ptr<QvdcObjectHttpResponse> response, const SyncRun& run) {
  auto client = call.getObjectHttpClient(ctx);
  if (!client) co_return;
  if (run.precheck && !run.precheck()) co_return;
  if (run.start) vlog(run.startLevel, run.start);
  CommonTimer timer;
  if (run.prepare && !run.prepare()) co_return;
  co_await call.asyncSend(client, ctx, request, response);
  afterSend(ctx, response, run, timer);
}

}  // namespace qvdc_call

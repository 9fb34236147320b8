// What every object REST call shares: fetching the HTTP client, handing the reply's status to the
// handle context, the log framing, the metrics and the QoS-delay report.
//
// A call's run: client service and client, start line, stopwatch, preparation, send (the context
// then holds the response's status object), then either the success branch (QoS block for the data-moving calls, reading
// the reply, success line, metrics) or the failure branch (failure line with the code the reply
// left, then the call's own remapping through the context).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/http/qvo_http_client.h"
#include "core/object/qvdc_object_http_base_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvcom_util.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/lazy.h"

namespace qvdc_call {

// The dialect of the options: S3 only for object type 1; any other value is the vendor store.
inline bool isS3(const std::shared_ptr<QvdcObjectHttpOptions>& options) {
  return options && options->getObjectType() == QvdcObjectType::S3;
}

// After a reply reader: when the reader failed the response (a reply that cannot be read, an
// "Error" document in a 200 reply, a required element missing) the context takes that status
// too. True when the response is still ok.
bool adoptReadFailure(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, QvdcObjectHttpResponse& response);

// Rebuilds the composed message of a remapped failure: prefix + the reply's message (when any).
std::shared_ptr<std::string> prefixed(const char* prefix, const std::shared_ptr<std::string>& message);

// "[ RequestId : " id " ] "
std::string requestIdTag(const QvoSharedString& requestId);
// " dur " elapsed " vosServerElapsed " server time (`durText` replaces " dur ").
std::string timingTail(const CommonTimer& timer, const QvoSharedString& serverTime, const char* durText = " dur ");
// ", errorCode: " code ", errorMessage: " message
std::string failureTail(int32_t code, const std::shared_ptr<std::string>& message);
std::string failureTail(const std::shared_ptr<QvoStatus>& status);

inline const char* p(const QvoSharedString& s) { return QvoStrUtil::toPrint(s); }

// Builds a line from stream pieces.
template <typename... T>
std::string cat(const T&... pieces) {
  std::ostringstream out;
  (out << ... << pieces);
  return out.str();
}

// Writes an information line when the verbose level reaches `level`; the text is built only then.
template <typename F>
void vlog(int level, F&& text) {
  if (VLOG_IS_ON(level)) LOG(INFO) << text();
}

// Metrics: written only when the metrics level reaches `minLevel`; kind 1 series carry the bucket.
void count(int minLevel, const char* name, int64_t amount);
void countBucket(int minLevel, const char* name, const QvoSharedString& bucket, int64_t amount);
void summary(int minLevel, const char* name, double value);
void summaryBucket(int minLevel, const char* name, const QvoSharedString& bucket, double value);
// The latency of a call: whole milliseconds since the stopwatch started, read when written.
void latency(int minLevel, const char* name, const CommonTimer& timer);
void latencyBucket(int minLevel, const char* name, const QvoSharedString& bucket, const CommonTimer& timer);

// The QoS-delay block of the data-moving calls: with a non-empty "x-vos-qos-delay-time" header,
// the delay counters (the delay is 64-bit and 0 when the text is not a number) and the warning
// line "[ RequestId : " id " ] " + phrase + ", qosDelayTime: " + text.
void qosBlock(QvdcObjectHttpResponse& response, const QvoSharedString& requestId, const QvoSharedString& bucket,
              const std::function<std::string()>& phrase);

// The run of a synchronous call, step by step as above. Every hook is optional.
struct SyncRun {
  int startLevel = 3, successLevel = 3, failureLevel = 2;
  const char* durText = " dur ";
  bool compactTag = false;  // "[RequestId:" id "] " instead of "[ RequestId : " id " ] "
  // After the client is obtained and before the start line; false ends the run (the hook set the
  // status, or left the cleared one on purpose).
  std::function<bool()> precheck;
  std::function<std::string()> start, success, failure;
  // Before the send; false ends the run without a success or failure line (the context says why).
  std::function<bool()> prepare;
  // Success branch, before the reply is read (the QoS block).
  std::function<void(const QvoSharedString& requestId)> beforeRead;
  // Reads the reply; a reader that fails the response fails the call. A reader that returns
  // false has failed the call and written its own failure line.
  std::function<bool()> read;
  std::function<void(const CommonTimer& timer)> metrics;
  // Failure branch, after the failure line: the call's remapping of the reply's code and message.
  std::function<void(int32_t code, const std::shared_ptr<std::string>& message)> remap;
};

// The coroutine form: the send is awaited; everything else as runSync. `run` and what its hooks
// refer to must live until the task ends.
qvrt::coro::Lazy<void> runAsync(QvdcObjectHttpBaseCall& call, std::shared_ptr<QvdcStoreHandleCtx> ctx,
                                std::shared_ptr<QvdcObjectHttpRequest> request,
                                std::shared_ptr<QvdcObjectHttpResponse> response, const SyncRun& run);

void runSync(QvdcObjectHttpBaseCall& call, const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
             const std::shared_ptr<QvdcObjectHttpRequest>& request,
             const std::shared_ptr<QvdcObjectHttpResponse>& response, const SyncRun& run);

}  // namespace qvdc_call

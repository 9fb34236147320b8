/*
 * Sends batch commands to a storage node and prints the progress of running batches. Both commands
 * differ only in the request they build and share one blocking send, which turns the call's
 * outcome into an Answer. Progress runs on its own thread: workers publish counts through the
 * atomics in NodeCounters, and the report sums them without locking the workers. Only the stop
 * flag needs the report's mutex.
 */
#include "qvfsx_batch_cache_support.h"

#include <chrono>
#include <cstdio>

#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_client_batch_cache_filelet_call.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "fbproto/qvfsx_cache_commands_proto.h"

namespace qvfsxbatch {

namespace {

constexpr int32_t kParseFailed = 13006;

Answer send(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const Bytes& node, Bytes request) {
  auto call = std::make_shared<QvfsxClientBatchCacheFileletCall>(engine);
  call->setRequest(std::move(request));
  call->setAddress(node);
  call->execute();
  call->waitFinish();
  Answer a;
  if (!call->isSuccess()) {
    // The remaining fields keep their defaults, so callers must check ok before they read counts
    // or state.
    a.code = call->getErrCode();
    a.message = call->getErrMsg();
    return a;
  }
  const auto reply = QvfsxStsBatchCacheFileletReplyProto::fromData(call->getResponse());
  // A count below zero does not read: taken, it would offset the errors of other batches.
  if (!reply || reply->getFinishCount() < 0 || reply->getErrorCount() < 0) {
    a.undecodable = true;
    a.code = kParseFailed;
    a.message = std::make_shared<std::string>("Failed to parse batch cache reply");
    return a;
  }
  a.ok = true;
  a.batchId = reply->getBatchId();
  a.finishCount = reply->getFinishCount();
  a.errorCount = reply->getErrorCount();
  a.state = reply->getState();
  return a;
}

}  // namespace

Answer addBatch(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const Bytes& node, const Bytes& header,
                const std::vector<std::shared_ptr<QvfsxBatchTaskProto>>& tasks) {
  auto list = std::make_shared<QvfsxBatchTaskListProto>();
  // The vector is copied but its elements are shared, so the tasks must not change while they are
  // encoded.
  list->setBatchTasks(std::make_shared<std::vector<std::shared_ptr<QvfsxBatchTaskProto>>>(tasks));
  QvfsxStsBatchCacheFileletRequestProto request;
  request.setRequestHeaderData(header);
  request.setCmd(std::make_shared<std::string>("add"));
  request.setBatchTaskListData(list->encode());
  return send(engine, node, request.encode());
}

Answer progressBatch(const std::shared_ptr<QvfsxDistCacheEngine>& engine, const Bytes& node, const Bytes& header,
                     const Bytes& batchId) {
  QvfsxStsBatchCacheFileletRequestProto request;
  request.setRequestHeaderData(header);
  request.setCmd(std::make_shared<std::string>("progress"));
  request.setBatchId(batchId);
  return send(engine, node, request.encode());
}

void writeStderr(const std::string& text) {
  // One mutex for all callers in the process, so lines written here by different threads do not
  // mix.
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

ProgressReport::ProgressReport(std::vector<std::shared_ptr<NodeCounters>> nodes, int64_t total,
                               const QvfsxCacheExecutorTiming& timing)
    : _nodes(std::move(nodes)), _total(total), _periodMs(timing.reportIntervalMs) {
  // Started in the constructor body, when the mutex, condition variable and stop flag that run
  // uses are already initialised.
  _thread = std::thread([this] { run(); });
}

ProgressReport::~ProgressReport() { stop(); }

void ProgressReport::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Set under the mutex so that the change cannot fall between the thread's test of the flag and
    // its sleep, which would lose the wake-up and delay the stop by up to a period.
    _stopped = true;
  }
  _wake.notify_all();
  // The check makes a second stop harmless, as when the destructor follows an explicit call.
  if (_thread.joinable()) _thread.join();
}

void ProgressReport::run() {
  LOG(INFO) << "Start to report worker thread progress";
  for (;;) {
    bool last = false;
    {
      // A stop before the first period still gets its record of the final counts.
      std::unique_lock<std::mutex> lock(_mutex);
      // The predicate ignores spurious wake-ups and returns at once if stop came first. With a
      // period of 1000 ms and a stop after 2500 ms, records appear at about 1000, 2000 and 2500
      // ms.
      _wake.wait_for(lock, std::chrono::milliseconds(_periodMs), [this] { return _stopped; });
      last = _stopped;
    }
    int64_t finish = 0;
    int64_t error = 0;
    for (const auto& n : _nodes) {
      // Loaded once so that the sum and the warning show the same number. The finish count is a
      // separate load, so a record is not an exact snapshot while workers run.
      const int32_t e = n->errorCount.load();
      finish += n->finishCount.load();
      error += e;
      if (e > 0) LOG(WARNING) << "Received " << e << " errors from " << QvoStrUtil::toPrint(n->address);
    }
    const auto now = CommonTimer::currentTime();
    writeStderr((now ? *now : std::string("\n")) + "\tcurrent batch:" + std::to_string(_total) +
                "\tfinish:" + std::to_string(finish) + "\terror:" + std::to_string(error) + "\n");
    if (last) break;
  }
  writeStderr("done.\n");
}

}  // namespace qvfsxbatch

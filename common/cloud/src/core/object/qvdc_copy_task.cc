#include "core/object/qvdc_copy_task.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace {

bool sameText(const QvoSharedString& a, const QvoSharedString& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

void recordFailure(const QvdcCopyFailedMapPtr& failedMap, const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto message = ctx->getErrMsg();
  // The message object is the key: a missing message still gets an entry of its own.
  failedMap->insert(message ? message : QvoStrUtil::toPtr(), ctx->getErrCode());
}

// The caller's pair a failed entry names: by its source key (and its target, when it names one),
// or, without a source key, by its target alone when exactly one pair has that target.
std::optional<std::pair<QvoSharedString, QvoSharedString>> askedPair(const QvoStringPairMapPtr& pairs,
                                                                     const QvoBatchCopySummary& entry) {
  if (!pairs) return std::nullopt;
  const QvoSharedString& source = entry.getSourceKey();
  const QvoSharedString& target = entry.getTargetKey();
  if (!QvoStrUtil::isEmpty(source)) {
    auto it = pairs->find(source);
    if (it == pairs->end()) return std::nullopt;
    if (!QvoStrUtil::isEmpty(target) && !sameText(target, it->second)) return std::nullopt;
    return *it;
  }
  if (QvoStrUtil::isEmpty(target)) return std::nullopt;
  std::optional<std::pair<QvoSharedString, QvoSharedString>> found;
  for (const auto& pair : *pairs) {
    if (!sameText(pair.second, target)) continue;
    if (found) return std::nullopt;
    found = pair;
  }
  return found;
}

}  // namespace

QvdcCopyFileTask::QvdcCopyFileTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString srcBucket,
                                   QvoSharedString dstBucket, QvoSharedString srcKey, QvoSharedString dstKey,
                                   QvdcCopyFailedMapPtr failedMap)
    : _options(std::move(options)),
      _srcBucket(std::move(srcBucket)),
      _dstBucket(std::move(dstBucket)),
      _srcKey(std::move(srcKey)),
      _dstKey(std::move(dstKey)),
      _failedMap(std::move(failedMap)) {}

QvdcCopyFileTask::~QvdcCopyFileTask() = default;

void QvdcCopyFileTask::execute() {
  if (sameText(_srcKey, _dstKey) && sameText(_srcBucket, _dstBucket)) {
    VLOG(99) << "Src " << QvoStrUtil::toPrint(_srcBucket) << "/" << QvoStrUtil::toPrint(_srcKey) << " and "
             << QvoStrUtil::toPrint(_dstBucket) << "/" << QvoStrUtil::toPrint(_dstKey) << " are equals.";
    return;
  }
  QvdcCopyObjectInnerCall call(_options);
  call.setSrcBucket(_srcBucket);
  call.setSrcObject(_srcKey);
  call.setDstBucket(_dstBucket);
  call.setDstObject(_dstKey);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  if (!ctx->isOk()) recordFailure(_failedMap, ctx);
}

QvdcBatchCopyTask::QvdcBatchCopyTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                                     QvoStringPairMapPtr pairs, QvdcCopyFailedMapPtr failedMap)
    : _options(std::move(options)), _bucket(std::move(bucket)), _pairs(std::move(pairs)), _failedMap(std::move(failedMap)) {}

QvdcBatchCopyTask::~QvdcBatchCopyTask() = default;

void QvdcBatchCopyTask::execute() {
  QvdcVosBatchCopyCall call(_options);
  call.setBucket(_bucket);
  call.setBatchCopyObjects(_pairs);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  if (!ctx->isOk()) {
    recordFailure(_failedMap, ctx);
    return;
  }
  const auto& response = call.getResponse();
  const auto& failed = response->getCopyFailedResult();
  if (!failed || failed->empty()) return;
  LOG(WARNING) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] "
               << "Failed to copy part of files from bucket " << QvoStrUtil::toPrint(_bucket)
               << ", the size of files to copy is: " << (_pairs ? _pairs->size() : 0) << " but " << failed->size()
               << " files failed to copy, will retry to copy them.";
  // Only pairs of this batch are copied again, each once; an entry that names none is a failure.
  std::vector<QvdcCopyFileTask> retries;
  retries.reserve(failed->size());
  std::set<std::string> retried;
  for (const auto& entry : *failed) {
    auto pair = entry ? askedPair(_pairs, *entry) : std::nullopt;
    if (pair) {
      if (retried.insert(*pair->first).second)
        retries.emplace_back(_options, _bucket, _bucket, pair->first, pair->second, _failedMap);
      continue;
    }
    std::string message = "BatchCopy in bucket " + QvoStrUtil::toStrAllowingEmtpy(_bucket) + " failed for " +
                          (entry ? QvoStrUtil::toStrAllowingEmtpy(entry->getSourceKey()) : std::string()) + " to " +
                          (entry ? QvoStrUtil::toStrAllowingEmtpy(entry->getTargetKey()) : std::string()) +
                          ", err: " + (entry ? QvoStrUtil::toStrAllowingEmtpy(entry->getErrorStatus()) : std::string()) +
                          "; the entry names no pair of the batch";
    _failedMap->insert(QvoStrUtil::moveToPtr(std::move(message)), QvoStatusCode::IO_ERROR);
  }
  qvrt::TaskGroup group;
  for (auto& task : retries) group.run([&task] { task.execute(); });
  group.wait();
}

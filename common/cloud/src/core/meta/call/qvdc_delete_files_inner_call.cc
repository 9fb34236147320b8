#include "core/meta/call/qvdc_delete_files_inner_call.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

// Failures of all tasks of one run: message to code, ordered by message.
struct QvdcDeleteFilesInnerCall::Failures {
  std::mutex mutex;
  std::map<std::string, int32_t> byMessage;

  void add(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
    auto message = ctx->getErrMsg();
    std::lock_guard<std::mutex> lock(mutex);
    byMessage.emplace(message ? *message : std::string(), ctx->getErrCode());
  }
};

QvdcDeleteFilesInnerCall::QvdcDeleteFilesInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : _options(std::move(options)) {}

QvdcDeleteFilesInnerCall::~QvdcDeleteFilesInnerCall() = default;

void QvdcDeleteFilesInnerCall::execute(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (_objects == nullptr || _objects->empty()) return;
  Failures failures;
  if (_objects->size() <= kBatchSize) {
    deleteBatch(_objects, failures);
  } else {
    qvrt::TaskGroup group;
    for (size_t start = 0; start < _objects->size(); start += kBatchSize) {
      const size_t end = std::min(_objects->size(), start + kBatchSize);
      auto batch = std::make_shared<QvoObjectSummaryList>(_objects->begin() + static_cast<std::ptrdiff_t>(start),
                                                          _objects->begin() + static_cast<std::ptrdiff_t>(end));
      group.run([this, batch, &failures] { deleteBatch(batch, failures); });
    }
    group.wait();
  }
  if (failures.byMessage.empty()) return;
  const auto& first = *failures.byMessage.begin();
  VLOG(1) << "Failed to delete files " << QvoStrUtil::toPrint(_bucket);
  ctx->setError(first.second, first.first);
}

void QvdcDeleteFilesInnerCall::deleteBatch(const QvoObjectSummaryListPtr& batch, Failures& failures) const {
  auto batchCtx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcDeleteMultipleObjectsInnerCall call(_options);
  call.setBucket(_bucket);
  call.setObjects(batch);
  call.setDeleteVersions(_deleteVersions);
  call.setQuiet(_quiet);
  call.setEncodingType(_encodingType);
  call.execute(batchCtx);

  const auto& response = call.getResponse();
  const auto& errors = response->getDeleteErrors();
  const auto& deleted = response->getDeleteResults();
  if (!batchCtx->isOk() && errors.empty()) {
    // The request itself failed: nothing is known of single keys.
    VLOG(1) << "Failed to delete files from bucket " << QvoStrUtil::toPrint(_bucket);
    failures.add(batchCtx);
    return;
  }
  // Asked for url encoding, the store names the keys of its reply encoded.
  const bool encoded = QvoStrUtil::equalsIgnoreCase(_encodingType, "url");
  auto replyKey = [encoded](const QvoSharedString& key) {
    QvoSharedString decoded;
    if (encoded && key != nullptr && QvdcUtils::urlDecode(key, decoded) == 0 && decoded != nullptr) return *decoded;
    return key ? *key : std::string();
  };
  // Keys to delete again: those reported failed and, unless quiet, those not reported deleted.
  std::set<std::string> failedKeys;
  for (const auto& error : errors) failedKeys.insert(replyKey(error.key));
  if (!_quiet) {
    std::set<std::string> deletedKeys;
    if (deleted != nullptr) {
      for (const auto& entry : *deleted) deletedKeys.insert(replyKey(entry->getKey()));
    }
    for (const auto& object : *batch) {
      const std::string key = QvoStrUtil::toCStr(object->getKey());
      if (deletedKeys.count(key) == 0) failedKeys.insert(key);
    }
  }
  if (failedKeys.empty()) return;
  LOG(WARNING) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] "
               << "Failed to delete part of files from bucket " << QvoStrUtil::toPrint(_bucket)
               << ", the size of files to delete is: " << batch->size() << " but " << failedKeys.size()
               << " files failed to delete, will retry to delete them." << " quiet: " << (_quiet ? 1 : 0);

  qvrt::TaskGroup group;
  for (const auto& object : *batch) {
    if (failedKeys.count(QvoStrUtil::toCStr(object->getKey())) == 0) continue;
    group.run([this, object, &failures] {
      auto keyCtx = std::make_shared<QvdcStoreHandleCtx>();
      QvdcDeleteObjectInnerCall single(_options);
      single.setBucket(_bucket);
      single.setObject(object->getKey());
      single.setVersionId(_deleteVersions ? object->getVersionId() : nullptr);
      single.execute(keyCtx);
      if (!keyCtx->isOk()) failures.add(keyCtx);
    });
  }
  group.wait();
}

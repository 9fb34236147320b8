#include "core/meta/qvdc_files_delete_task.h"

#include <tbb/task_arena.h>

#include <set>
#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

namespace qvdc_delete {

void recordFailure(QvdcDeleteFailedMap& failed, const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto message = ctx->getErrMsg();
  failed.insert(std::make_shared<std::string>(message ? *message : std::string()), ctx->getErrCode());
}

QvoObjectSummaryListPtr failedEntries(const QvoObjectSummaryList& batch,
                                      const QvdcDeleteMultipleObjectsInnerResponse& response, bool quiet,
                                      const QvoSharedString& encodingType) {
  // Asked for url encoding, the store names the keys of its reply encoded.
  const bool encoded = QvoStrUtil::equalsIgnoreCase(encodingType, "url");
  auto replyKey = [encoded](const QvoSharedString& key) {
    QvoSharedString decoded;
    if (encoded && key != nullptr && QvdcUtils::urlDecode(key, decoded) == 0 && decoded != nullptr) return *decoded;
    return key ? *key : std::string();
  };
  std::set<std::string> failedKeys;
  for (const auto& error : response.getDeleteErrors()) failedKeys.insert(replyKey(error.key));
  std::set<std::string> deletedKeys;
  if (!quiet && response.getDeleteResults() != nullptr) {
    for (const auto& entry : *response.getDeleteResults())
      if (entry != nullptr) deletedKeys.insert(replyKey(entry->getKey()));
  }
  auto out = std::make_shared<QvoObjectSummaryList>();
  for (const auto& object : batch) {
    if (object == nullptr) continue;
    const std::string key = QvoStrUtil::toCStr(object->getKey());
    if (failedKeys.count(key) != 0 || (!quiet && deletedKeys.count(key) == 0)) out->push_back(object);
  }
  return out;
}

void deleteOneByOne(const std::shared_ptr<QvdcObjectHttpOptions>& options, const QvoSharedString& bucket,
                    const QvoObjectSummaryList& entries, bool deleteVersions, const QvdcDeleteFailedMapPtr& failed) {
  // Isolated, so that this wait runs only its own tasks and never an unrelated outer one.
  tbb::this_task_arena::isolate([&] {
    qvrt::TaskGroup group;
    for (const auto& entry : entries) {
      auto task = std::make_shared<QvdcFileDeleteTask>(options, bucket, entry->getKey(),
                                                       deleteVersions ? entry->getVersionId() : nullptr, failed);
      group.run([task] { task->execute(); });
    }
    group.wait();
  });
}

}  // namespace qvdc_delete

QvdcFilesDeleteTask::QvdcFilesDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                                         QvoObjectSummaryListPtr objects, bool deleteVersions, bool quiet,
                                         QvoSharedString encodingType, QvdcDeleteFailedMapPtr failed)
    : _options(std::move(options)),
      _bucket(std::move(bucket)),
      _objects(std::move(objects)),
      _failed(std::move(failed)),
      _encodingType(std::move(encodingType)),
      _deleteVersions(deleteVersions),
      _quiet(quiet) {}

QvdcFilesDeleteTask::~QvdcFilesDeleteTask() = default;

void QvdcFilesDeleteTask::execute() {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcDeleteMultipleObjectsInnerCall call(_options);
  call.setBucket(_bucket);
  call.setObjects(_objects);
  call.setDeleteVersions(_deleteVersions);
  call.setQuiet(_quiet);
  call.setEncodingType(_encodingType);
  call.execute(ctx);
  const auto& response = call.getResponse();
  if (!ctx->isOk() && response->getDeleteErrors().empty()) {
    qvdc_delete::recordFailure(*_failed, ctx);
    return;
  }
  auto failedEntries = qvdc_delete::failedEntries(*_objects, *response, _quiet, _encodingType);
  if (failedEntries->empty()) {
    VLOG(99) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ]"
             << " Successful delete files from bucket " << QvoStrUtil::toPrint(_bucket) << " quiet: " << _quiet;
    return;
  }
  LOG(WARNING) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] "
               << "Failed to delete part of files from bucket " << QvoStrUtil::toPrint(_bucket)
               << ", the size of files to delete is: " << _objects->size() << " but " << failedEntries->size()
               << " files failed to delete, will retry to delete them.";
  qvdc_delete::deleteOneByOne(_options, _bucket, *failedEntries, _deleteVersions, _failed);
}

QvdcFileDeleteTask::QvdcFileDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                                       QvoSharedString key, QvoSharedString versionId, QvdcDeleteFailedMapPtr failed)
    : _options(std::move(options)),
      _bucket(std::move(bucket)),
      _key(std::move(key)),
      _versionId(std::move(versionId)),
      _failed(std::move(failed)) {}

QvdcFileDeleteTask::~QvdcFileDeleteTask() = default;

void QvdcFileDeleteTask::execute() {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcDeleteObjectInnerCall call(_options);
  call.setBucket(_bucket);
  call.setObject(_key);
  call.setVersionId(_versionId);
  call.execute(ctx);
  if (!ctx->isOk()) qvdc_delete::recordFailure(*_failed, ctx);
}

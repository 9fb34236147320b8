#include "ccapi/meta/qvfs_list_dir_batch_call.h"

#include <string>

#include "ccapi/meta/qvfs_batch_job_frame.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_util.h"
#include "core/meta/call/qvfs_batch_job_calls.h"

void QvfsListDirBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  const auto tasks = _options->getTaskList();
  QvfsBatchPathList urls;
  QvoSharedString bucket;
  if (!qvfsBatchTaskUrls(frame, tasks, &urls, &bucket)) return;
  QvfsListDirectoryBatchInnerCall call(frame.http());
  for (size_t i = 0; i < urls.size(); ++i) call.addTask(urls[i]->getPath(), (*tasks)[i]->getNeedLocation());
  qvfsPassRequestToken(_options, call);
  qvfsSubmitBatch(frame, "listDirBatch", tasks->size(), bucket, call,
                  [&](auto& done, std::size_t* entries) -> const QvoBatchJobResult* {
                    _result = convert(frame.ctx(), urls, done.getResult());
                    if (_result == nullptr) return nullptr;
                    *entries = _result->resultList->size();
                    return _result.get();
                  });
}

std::shared_ptr<QvoListDirBatchResult> QvfsListDirBatchCall::convert(
    const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::vector<std::shared_ptr<QvoPath>>& urls,
    const std::shared_ptr<QvfsListDirBatchResult>& page) {
  if (page == nullptr) return nullptr;
  auto result = std::make_shared<QvoListDirBatchResult>();
  qvfsCopyJobFields(*page, result.get());
  if (page->resultList == nullptr) return result;
  result->resultList = std::make_shared<QvoListDirBatchResultDetailList>();
  result->resultList->reserve(page->resultList->size());
  for (const auto& entry : *page->resultList) {
    if (entry == nullptr) continue;
    auto detail = std::make_shared<QvoListDirBatchResultDetail>();
    detail->taskNo = entry->taskNo;
    detail->status = entry->status;
    result->resultList->push_back(detail);
    if (entry->fileStatuses == nullptr) continue;
    const auto url = qvfsBatchTaskUrl(ctx, urls, entry->taskNo);
    if (url == nullptr) return nullptr;
    const auto listed = getDirectoryListing(url->getPath(), entry->fileStatuses);
    detail->fileStatuses = std::make_shared<QvoFileStatusList>();
    detail->fileStatuses->reserve(listed->size());
    const QvfsStatusConverter convert(url);
    for (const auto& status : *listed) {
      if (status != nullptr) detail->fileStatuses->push_back(convert(status));
    }
  }
  return result;
}

QvfsListDirBatchCall::ServiceStatuses QvfsListDirBatchCall::getDirectoryListing(const QvoSharedString& parent,
                                                                               const ServiceStatuses& statuses) {
  if (statuses == nullptr) return nullptr;
  const std::string dir = QvoStrUtil::toStrAllowingEmtpy(parent);
  const bool root = dir.empty() || dir == "/";
  auto listed = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
  listed->reserve(statuses->size());
  for (const auto& status : *statuses) {
    if (status == nullptr) continue;
    const std::string name = QvoStrUtil::toStrAllowingEmtpy(status->getPath());
    status->setPath(QvoStrUtil::toPtr(root ? "/" + name : name.empty() ? dir : dir + "/" + name));
    listed->push_back(status);
  }
  return listed;
}

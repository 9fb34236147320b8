#include "qvo_batch_job.h"

#include <uuid/uuid.h>

#include "convenience/qvo_convenience_call.h"

const std::unordered_map<uint32_t, QvoSharedString> QvoBatchJob::JOB_TYPE_MAP = {
    {0, std::make_shared<std::string>("RENAME")},
    {1, std::make_shared<std::string>("REMOVE")},
    {2, std::make_shared<std::string>("GET_CONTENT_SUMMARY")},
    {3, std::make_shared<std::string>("GET_FILE_INFO")},
    {4, std::make_shared<std::string>("LIST_DIRECTORY")},
};

QvoBatchJob::QvoBatchJob(std::shared_ptr<QvoSystem> system, QvoOptionsPtr options)
    : _system(std::move(system)), _options(std::move(options)) {}

#define QVO_BATCH_START(TaskListPtr, Result, method)                                                  \
  QvoStatusPtr QvoBatchJob::realStart(TaskListPtr tasks, std::shared_ptr<Result>& result) {           \
    if (_system == nullptr) return qvoconv::status(qvoconv::kBadState, qvoconv::kSystemEmpty);        \
    return _system->method(std::move(tasks), result, _options);                                       \
  }

QVO_BATCH_START(QvoRenameBatchTaskListPtr, QvoRenameBatchResult, renameBatch)
QVO_BATCH_START(QvoRemoveBatchTaskListPtr, QvoRemoveBatchResult, removeBatch)
QVO_BATCH_START(QvoGetContentSummaryBatchTaskListPtr, QvoGetContentSummaryBatchResult, getContentSummaryBatch)
QVO_BATCH_START(QvoGetFileStatusBatchTaskListPtr, QvoGetFileStatusBatchResult, getFileStatusBatch)
QVO_BATCH_START(QvoListDirBatchTaskListPtr, QvoListDirBatchResult, listDirectoryBatch)

#undef QVO_BATCH_START

QvoSharedString QvoBatchJob::getUuid() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse(id, text);
  return std::make_shared<std::string>(text, 36);
}

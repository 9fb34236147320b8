// Batch-job exports: submit a rename, remove, content-summary, file-status or listing job over a
// task list, and poll a job's results page by page.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_batch.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_str_util.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

using BatchJobResultConverter = std::function<void*(const std::shared_ptr<QvoBatchJobResult>&)>;

// A new handle on the result as `Result`, or null when it is of another kind.
template <typename Result>
void* convertTo(const std::shared_ptr<QvoBatchJobResult>& result) {
  auto cast = std::dynamic_pointer_cast<Result>(result);
  return cast == nullptr ? nullptr : qvocapi::newHandle<void*>(std::move(cast));
}

// Job type text -> converter into the result kind of that type. Built at load and only read
// afterwards, so lookups need no lock.
const std::unordered_map<QvoSharedString, BatchJobResultConverter, QvoStringPtrKeyHash, QvoStringPtrKeyEqual>
    batchJobResultConverter = {
        {std::make_shared<std::string>(QvoBatchJobType::RENAME), &convertTo<QvoRenameBatchResult>},
        {std::make_shared<std::string>(QvoBatchJobType::REMOVE), &convertTo<QvoRemoveBatchResult>},
        {std::make_shared<std::string>(QvoBatchJobType::GET_CONTENT_SUMMARY),
         &convertTo<QvoGetContentSummaryBatchResult>},
        {std::make_shared<std::string>(QvoBatchJobType::GET_FILE_INFO), &convertTo<QvoGetFileStatusBatchResult>},
        {std::make_shared<std::string>(QvoBatchJobType::LIST_DIRECTORY), &convertTo<QvoListDirBatchResult>},
};

// The options record refers to the host's task list, which the store empties and refills with the
// resolved tasks; a null handle leaves the task list absent.
template <typename Options, typename TaskList, typename Tasks>
auto taskArgs(Tasks tasks) {
  return [tasks](Options& o) {
    if (tasks != nullptr) o.setTaskList(qvocapi::object<TaskList>(tasks));
  };
}

template <typename H>
auto handleResult() {
  return [](auto& call) { return qvocapi::newHandleOrNull<H>(call.getResult()); };
}

}  // namespace

extern "C" {

qvo_rename_batch_result_t qvo_renameBatch(qvo_handle_ctx_t ctx, qvo_rename_batch_tasks_t tasks,
                                          qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(renameBatch),
                          taskArgs<QvoRenameBatchOptions, QvoRenameBatchTaskList>(tasks),
                          handleResult<qvo_rename_batch_result_t>(), static_cast<qvo_rename_batch_result_t>(nullptr));
}

qvo_remove_batch_result_t qvo_removeBatch(qvo_handle_ctx_t ctx, qvo_remove_batch_tasks_t tasks,
                                          qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(removeBatch),
                          taskArgs<QvoRemoveBatchOptions, QvoRemoveBatchTaskList>(tasks),
                          handleResult<qvo_remove_batch_result_t>(), static_cast<qvo_remove_batch_result_t>(nullptr));
}

qvo_get_content_summary_batch_result_t qvo_getContentSummaryBatch(qvo_handle_ctx_t ctx,
                                                                  qvo_get_content_summary_batch_tasks_t tasks,
                                                                  qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getContentSummaryBatch),
                          taskArgs<QvoGetContentSummaryBatchOptions, QvoGetContentSummaryBatchTaskList>(tasks),
                          handleResult<qvo_get_content_summary_batch_result_t>(),
                          static_cast<qvo_get_content_summary_batch_result_t>(nullptr));
}

qvo_get_file_status_batch_result_t qvo_getFileStatusBatch(qvo_handle_ctx_t ctx,
                                                          qvo_get_file_status_batch_tasks_t tasks,
                                                          qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getFileStatusBatch),
                          taskArgs<QvoGetFileStatusBatchOptions, QvoGetFileStatusBatchTaskList>(tasks),
                          handleResult<qvo_get_file_status_batch_result_t>(),
                          static_cast<qvo_get_file_status_batch_result_t>(nullptr));
}

qvo_list_dir_batch_result_t qvo_listDirBatch(qvo_handle_ctx_t ctx, qvo_list_dir_batch_tasks_t tasks,
                                             qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(listDirBatch),
                          taskArgs<QvoListDirBatchOptions, QvoListDirBatchTaskList>(tasks),
                          handleResult<qvo_list_dir_batch_result_t>(),
                          static_cast<qvo_list_dir_batch_result_t>(nullptr));
}

// The result as the kind of its job type; null for an unknown job type or a result of another
// kind, whatever the status says.
void* qvo_getBatchJobResult(qvo_handle_ctx_t ctx, const char* path, const char* jobType, const char* jobId,
                            const char* continuationToken, qvo_batch_tasks_t tasks, qvo_options_t options) {
  return qvocapi::runSync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getBatchJobResult),
      [&](QvoGetBatchJobResultOptions& o) {
        o.setPath(text(path));
        o.setJobType(text(jobType));
        o.setJobId(text(jobId));
        o.setContinuationToken(text(continuationToken));
        if (tasks != nullptr) o.setTaskList(qvocapi::object<QvoBatchJobTaskList>(tasks));
      },
      [&](QvoGetBatchJobResultCall& call) -> void* {
        std::shared_ptr<QvoBatchJobResult> result = call.getResult();
        if (result == nullptr || jobType == nullptr) return nullptr;
        auto row = batchJobResultConverter.find(text(jobType));
        return row == batchJobResultConverter.end() ? nullptr : row->second(result);
      },
      static_cast<void*>(nullptr));
}

void qvo_freeRenameBatchResult(qvo_rename_batch_result_t result) { qvocapi::freeHandle<QvoRenameBatchResult>(result); }

void qvo_freeRemoveBatchResult(qvo_remove_batch_result_t result) { qvocapi::freeHandle<QvoRemoveBatchResult>(result); }

void qvo_freeGetContentSummaryBatchResult(qvo_get_content_summary_batch_result_t result) {
  qvocapi::freeHandle<QvoGetContentSummaryBatchResult>(result);
}

void qvo_freeGetFileStatusBatchResult(qvo_get_file_status_batch_result_t result) {
  qvocapi::freeHandle<QvoGetFileStatusBatchResult>(result);
}

void qvo_freeListDirBatchResult(qvo_list_dir_batch_result_t result) {
  qvocapi::freeHandle<QvoListDirBatchResult>(result);
}

}  // extern "C"

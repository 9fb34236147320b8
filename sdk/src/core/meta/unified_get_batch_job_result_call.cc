/*
 * Fetches results of a batch job and, for two job types, restores the caller's paths in them. The
 * page comes from the cache or from the back end of the job's path; a back-end page of file
 * statuses or listings then has its tasks and its result cast to the job's own types. The original
 * paths are gathered from the options by task number, one slot per detail, and handed to the post
 * hook of the matching batch call. Pages of other job types are returned as received.
 */
#include "core/meta/unified_get_batch_job_result_call.h"

#include <cstring>

#include "core/common/unified_permission.h"
#include "core/meta/unified_get_file_status_batch_call.h"
#include "core/meta/unified_list_dir_batch_call.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_path.h"

namespace {

constexpr const char* kTaskTypeMismatch = "Task type not match";
constexpr const char* kResultTypeMismatch = "Batch job result type not match";

// The pre-hook's action type for the job's kind of work.
int8_t actionTypeOf(const std::string& jobType) {
  if (jobType == QvoBatchJobType::LIST_DIRECTORY) return unified_permission::kActionList;
  if (jobType == QvoBatchJobType::GET_CONTENT_SUMMARY) return unified_permission::kActionContentSummary;
  if (jobType == QvoBatchJobType::REMOVE) return unified_permission::kActionRemove;
  if (jobType == QvoBatchJobType::RENAME) return unified_permission::kActionRenameSource;
  // File-information jobs land here together with empty and unknown job types, so all of these are
  // checked as a status read.
  return unified_permission::kActionStatus;
}

// The caller's tasks seen as tasks of the job's kind; false (3005) when one is absent or of
// another kind. An absent list stays absent.
template <typename Task>
bool typedTasks(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoBatchJobTaskListPtr& tasks,
                std::shared_ptr<std::vector<std::shared_ptr<Task>>>* out) {
  // Success with *out untouched, so the caller goes on with a null list.
  if (!tasks) return true;
  *out = std::make_shared<std::vector<std::shared_ptr<Task>>>();
  for (const auto& task : *tasks) {
    // The cast gives null both for a null task and for one of another class, so one test catches
    // both.
    auto typed = std::dynamic_pointer_cast<Task>(task);
    if (!typed) {
      unified_batch::fail(ctx, kTaskTypeMismatch);
      return false;
    }
    (*out)->push_back(typed);
  }
  return true;
}

// One original path per detail: the option "QVO_BATCH_JOB_ORIGINAL_PATH_<taskNo>" (empty when
// unset) for a detail with something to rewrite, absent otherwise.
template <typename Detail>
unified_batch::PathListPtr originalPathsOf(const QvoOptions& options,
                                           const std::shared_ptr<std::vector<std::shared_ptr<Detail>>>& details,
                                           bool (*hasPaths)(const Detail&)) {
  // Without details the callers get an empty list, not a null one.
  auto paths = std::make_shared<unified_batch::PathList>();
  if (!details) return paths;
  for (const auto& detail : *details) {
    if (!detail || !hasPaths(*detail)) {
      // The null entry holds the slot, so that entry i still belongs to detail i.
      paths->push_back(nullptr);
      continue;
    }
    // The key follows the detail's task number, not its place in the page: a first detail with
    // taskNo 7 reads "QVO_BATCH_JOB_ORIGINAL_PATH_7".
    const std::string key = std::string(UnifiedGetBatchJobResultCall::kOriginalPathKey) + std::to_string(detail->taskNo);
    paths->push_back(std::make_shared<std::string>(options.getString(key, "")));
  }
  return paths;
}

bool fileInfoHasPath(const QvoGetFileStatusBatchResultDetail& detail) {
  return detail.fileStatus && detail.fileStatus->path;
}

// An empty listing counts as nothing to rewrite, so no option is looked up for it.
bool listingHasEntries(const QvoListDirBatchResultDetail& detail) {
  return detail.fileStatuses && !detail.fileStatuses->empty();
}

}  // namespace

void UnifiedGetBatchJobResultCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto resolved = frame.resolve(_options->getPath());
  if (!resolved) return;
  // A missing job type becomes an empty string, which skips both rewrite branches below.
  const std::string jobType = _options->getJobType() ? *_options->getJobType() : std::string();
  // The job's path is checked like the path of every other call before a store is asked.
  if (!frame.preHook(resolved, actionTypeOf(jobType), nullptr)) return;
  auto prepared = std::make_shared<QvoGetBatchJobResultOptions>(*_options);
  prepared->setPath(resolved);
  auto store = frame.backend(resolved);
  if (!store) return;

  std::shared_ptr<QvoGetBatchJobResultCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (frame.cacheFirst(&QvoMetaOperation::getBatchJobResultCall, prepared, &call, &outcome)) {
    // A page from the cache is returned here, ahead of the type checks and the path rewrite.
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(store, &QvoMetaOperation::getBatchJobResultCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome != Frame::RunOutcome::kOk || !call) return;
  // Set before the checks below, so after a type mismatch the page is still in _result while the
  // context carries the error. Callers must look at the context first.
  _result = call->getResult();

  if (jobType == QvoBatchJobType::GET_FILE_INFO) {
    QvoGetFileStatusBatchTaskListPtr tasks;
    // The cast runs over the caller's own task list; one task of the wrong kind stops the rewrite
    // of the whole page.
    if (!typedTasks(ctx, _options->getTaskList(), &tasks)) return;
    auto result = std::dynamic_pointer_cast<QvoGetFileStatusBatchResult>(_result);
    if (!result) return unified_batch::fail(ctx, kResultTypeMismatch);
    auto originals = originalPathsOf(*_options, result->resultList, &fileInfoHasPath);
    UnifiedGetFileStatusBatchCall::pathRewritePostHook(ctx, tasks, originals, result);
  } else if (jobType == QvoBatchJobType::LIST_DIRECTORY) {
    QvoListDirBatchTaskListPtr tasks;
    if (!typedTasks(ctx, _options->getTaskList(), &tasks)) return;
    auto result = std::dynamic_pointer_cast<QvoListDirBatchResult>(_result);
    if (!result) return unified_batch::fail(ctx, kResultTypeMismatch);
    auto originals = originalPathsOf(*_options, result->resultList, &listingHasEntries);
    UnifiedListDirBatchCall::pathRewritePostHook(ctx, tasks, originals, result);
  }
}

// Batch jobs of the metadata group: the tasks of a job, the options records that submit a job or
// fetch its results page by page, and the result records with one detail per answered task.
//
// A job is named by the job id the service issues and by its job type, which selects the task,
// result and detail classes:
//   "RENAME"               QvoRenameBatchTask             QvoRenameBatchResult
//   "REMOVE"               QvoRemoveBatchTask             QvoRemoveBatchResult
//   "GET_CONTENT_SUMMARY"  QvoGetContentSummaryBatchTask  QvoGetContentSummaryBatchResult
//   "GET_FILE_INFO"        QvoGetFileStatusBatchTask      QvoGetFileStatusBatchResult
//   "LIST_DIRECTORY"       QvoListDirBatchTask            QvoListDirBatchResult
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

// Job type texts.
struct QvoBatchJobType {
  static constexpr char RENAME[] = "RENAME";
  static constexpr char REMOVE[] = "REMOVE";
  static constexpr char GET_CONTENT_SUMMARY[] = "GET_CONTENT_SUMMARY";
  static constexpr char GET_FILE_INFO[] = "GET_FILE_INFO";
  static constexpr char LIST_DIRECTORY[] = "LIST_DIRECTORY";
};

// Base of every task; a consumer learns a task's kind by a checked downcast.
class QVO_CLASS_EXPORT QvoBatchJobTask {
 public:
  virtual ~QvoBatchJobTask() = default;
};

using QvoBatchJobTaskList = std::vector<std::shared_ptr<QvoBatchJobTask>>;
using QvoBatchJobTaskListPtr = std::shared_ptr<QvoBatchJobTaskList>;

// The concrete tasks are immutable.
class QVO_CLASS_EXPORT QvoRenameBatchTask : public QvoBatchJobTask {
 public:
  QvoRenameBatchTask(QvoSharedString oldPath, QvoSharedString newPath)
      : oldPath_(std::move(oldPath)), newPath_(std::move(newPath)) {}

  QvoSharedString getOldPath() const { return oldPath_; }
  QvoSharedString getNewPath() const { return newPath_; }

 private:
  QvoSharedString oldPath_;
  QvoSharedString newPath_;
};

class QVO_CLASS_EXPORT QvoRemoveBatchTask : public QvoBatchJobTask {
 public:
  QvoRemoveBatchTask(QvoSharedString path, bool recursive) : path_(std::move(path)), recursive_(recursive) {}

  QvoSharedString getPath() const { return path_; }
  bool getRecursive() const { return recursive_; }

 private:
  QvoSharedString path_;
  bool recursive_;
};

class QVO_CLASS_EXPORT QvoGetContentSummaryBatchTask : public QvoBatchJobTask {
 public:
  explicit QvoGetContentSummaryBatchTask(QvoSharedString path) : path_(std::move(path)) {}

  QvoSharedString getPath() const { return path_; }

 private:
  QvoSharedString path_;
};

class QVO_CLASS_EXPORT QvoGetFileStatusBatchTask : public QvoBatchJobTask {
 public:
  explicit QvoGetFileStatusBatchTask(QvoSharedString path) : path_(std::move(path)) {}

  QvoSharedString getPath() const { return path_; }

 private:
  QvoSharedString path_;
};

class QVO_CLASS_EXPORT QvoListDirBatchTask : public QvoBatchJobTask {
 public:
  QvoListDirBatchTask(QvoSharedString path, bool needLocation) : path_(std::move(path)), needLocation_(needLocation) {}

  QvoSharedString getPath() const { return path_; }
  bool getNeedLocation() const { return needLocation_; }

 private:
  QvoSharedString path_;
  bool needLocation_;
};

// Answer to one task. taskNo is the task's 0-based position in the job's task list; status is
// the task's outcome; the answer member is set only for a task that succeeded.
struct QvoRenameBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  bool result = false;
};

struct QvoRemoveBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  bool result = false;
};

struct QvoGetContentSummaryBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  std::shared_ptr<QvoContentSummary> summary;
};

struct QvoGetFileStatusBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  std::shared_ptr<QvoFileStatus> fileStatus;
};

struct QvoListDirBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  QvoFileStatusListPtr fileStatuses;
};

// One page of a job's results. The concrete class is that of the job type.
class QVO_CLASS_EXPORT QvoBatchJobResult {
 public:
  virtual ~QvoBatchJobResult() = default;

  // The job's state as the service reports it.
  QvoSharedString state = std::make_shared<std::string>();
  QvoSharedString jobId = std::make_shared<std::string>();
  // Fetches the next page while truncated is true.
  QvoSharedString nextContinuationToken = std::make_shared<std::string>();
  bool truncated = true;
};

// The five batch operations: OP(Name), where Qvo<Name>BatchTask is the task class,
// Qvo<Name>BatchOptions the submission record, Qvo<Name>BatchResult the result class and
// Qvo<Name>BatchResultDetail the detail class.
#define QVO_BATCH_JOB_KINDS(OP) \
  OP(Rename)                    \
  OP(Remove)                    \
  OP(GetContentSummary)         \
  OP(GetFileStatus)             \
  OP(ListDir)

#define QVO_BATCH_JOB_RECORDS(Name)                                                                  \
  using Qvo##Name##BatchTaskList = std::vector<std::shared_ptr<Qvo##Name##BatchTask>>;               \
  using Qvo##Name##BatchTaskListPtr = std::shared_ptr<Qvo##Name##BatchTaskList>;                     \
                                                                                                     \
  /* Submits a job; the tasks are numbered by their position in the list, from 0. */                 \
  class Qvo##Name##BatchOptions : public QvoOperationOptions {                                       \
    QVO_OPTION_FIELD(Qvo##Name##BatchTaskListPtr, TaskList, taskList_, nullptr)                      \
  };                                                                                                 \
                                                                                                     \
  using Qvo##Name##BatchResultDetailList = std::vector<std::shared_ptr<Qvo##Name##BatchResultDetail>>; \
  using Qvo##Name##BatchResultDetailListPtr = std::shared_ptr<Qvo##Name##BatchResultDetailList>;     \
                                                                                                     \
  class QVO_CLASS_EXPORT Qvo##Name##BatchResult : public QvoBatchJobResult {                                        \
   public:                                                                                           \
    Qvo##Name##BatchResultDetailListPtr resultList = std::make_shared<Qvo##Name##BatchResultDetailList>(); \
  };

QVO_BATCH_JOB_KINDS(QVO_BATCH_JOB_RECORDS)
#undef QVO_BATCH_JOB_RECORDS

// Fetches one page of a job's results. The path names the store the job belongs to; the task
// list is the submitted one, in submission order.
class QvoGetBatchJobResultOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoBatchJobTaskListPtr, TaskList, taskList_, nullptr)
  QVO_OPTION_FIELD(QvoSharedString, JobType, jobType_, nullptr)
  QVO_OPTION_FIELD(QvoSharedString, JobId, jobId_, nullptr)
  // The previous page's next continuation token; null for the first page.
  QVO_OPTION_FIELD(QvoSharedString, ContinuationToken, continuationToken_, nullptr)
};

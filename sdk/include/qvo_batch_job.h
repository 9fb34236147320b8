// A batch job on a QvoSystem: starts jobs of the five kinds with the job's options.
#pragma once

#include "qvo_cxx20.h"
#if QVO_CXX20

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/qvo_batch.h"
#include "core/qvo_class_export.h"
#include "qvo_system.h"

class QVO_CLASS_EXPORT QvoBatchJob {
 public:
  // Job-type numbers and the names the result fetch takes: 0 "RENAME", 1 "REMOVE",
  // 2 "GET_CONTENT_SUMMARY", 3 "GET_FILE_INFO", 4 "LIST_DIRECTORY".
  static const std::unordered_map<uint32_t, QvoSharedString> JOB_TYPE_MAP;

  QvoBatchJob(std::shared_ptr<QvoSystem> system, QvoOptionsPtr options);

  // A job without a system answers 1002 "QvoSystem is empty!".
  QvoStatusPtr realStart(QvoRenameBatchTaskListPtr tasks, std::shared_ptr<QvoRenameBatchResult>& result);
  QvoStatusPtr realStart(QvoRemoveBatchTaskListPtr tasks, std::shared_ptr<QvoRemoveBatchResult>& result);
  QvoStatusPtr realStart(QvoGetContentSummaryBatchTaskListPtr tasks,
                         std::shared_ptr<QvoGetContentSummaryBatchResult>& result);
  QvoStatusPtr realStart(QvoGetFileStatusBatchTaskListPtr tasks, std::shared_ptr<QvoGetFileStatusBatchResult>& result);
  QvoStatusPtr realStart(QvoListDirBatchTaskListPtr tasks, std::shared_ptr<QvoListDirBatchResult>& result);

  // A new random identifier in the 36-character form (8-4-4-4-12 hexadecimal digits).
  static QvoSharedString getUuid();

 private:
  std::shared_ptr<QvoSystem> _system;
  QvoOptionsPtr _options;
};

#endif  // QVO_CXX20

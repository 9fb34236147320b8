// Tasks of the batch deletion of keys (QvdcDeleteFilesInnerCall), run in a oneTBB task group on
// private handle contexts. Tasks report no result: each failure adds its message and status code
// to the failed map shared by the tasks of one run, which the call reads after the group's wait.
// Entries are keyed by the message object, so two failures with the same text are two entries.
//
// A batch task sends one DeleteMultipleObjects request. A failed request is one entry; its keys are
// not retried. Keys the reply reports failed (Error entries, read in both modes) and, when not
// quiet, keys it does not report deleted are deleted again one by one by key tasks, which the
// batch task waits for (an isolated wait that runs those tasks itself when no worker is free).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_safe_map.h"
#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"

class QvdcObjectHttpOptions;
class QvdcStoreHandleCtx;
class QvdcDeleteMultipleObjectsInnerResponse;

using QvdcDeleteFailedMap = QvcomSafeOrderedMap<std::shared_ptr<std::string>, int32_t>;
using QvdcDeleteFailedMapPtr = std::shared_ptr<QvdcDeleteFailedMap>;

namespace qvdc_delete {

// Records the context's message and code in the map.
void recordFailure(QvdcDeleteFailedMap& failed, const std::shared_ptr<QvdcStoreHandleCtx>& ctx);

// The entries of a sent batch to delete again: those the reply names in Error entries and, unless
// quiet, those it does not name as deleted. Keys of a reply asked for with "url" encoding are
// decoded before they are matched. The batch is not changed.
QvoObjectSummaryListPtr failedEntries(const QvoObjectSummaryList& batch,
                                      const QvdcDeleteMultipleObjectsInnerResponse& response, bool quiet,
                                      const QvoSharedString& encodingType);

// Deletes each entry alone (DeleteObject, with its version id when deleteVersions is set) in
// parallel tasks and waits for them; failures go to the map.
void deleteOneByOne(const std::shared_ptr<QvdcObjectHttpOptions>& options, const QvoSharedString& bucket,
                    const QvoObjectSummaryList& entries, bool deleteVersions, const QvdcDeleteFailedMapPtr& failed);

}  // namespace qvdc_delete

class QvdcFilesDeleteTask {
 public:
  QvdcFilesDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                      QvoObjectSummaryListPtr objects, bool deleteVersions, bool quiet, QvoSharedString encodingType,
                      QvdcDeleteFailedMapPtr failed);
  ~QvdcFilesDeleteTask();
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoObjectSummaryListPtr _objects;
  QvdcDeleteFailedMapPtr _failed;
  QvoSharedString _encodingType;
  bool _deleteVersions;
  bool _quiet;
};

class QvdcFileDeleteTask {
 public:
  QvdcFileDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket, QvoSharedString key,
                     QvoSharedString versionId, QvdcDeleteFailedMapPtr failed);
  ~QvdcFileDeleteTask();
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoSharedString _key;
  QvoSharedString _versionId;
  QvdcDeleteFailedMapPtr _failed;
};

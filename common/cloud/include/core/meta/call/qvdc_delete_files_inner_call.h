// Deletion of a list of keys of one bucket, at most 1000 per DeleteMultipleObjects request: a
// longer list is cut into batches that run in parallel (oneTBB task group). Keys that a reply does
// not report deleted, or reports failed, are deleted once more one by one with DeleteObject (in
// parallel). The call reports one status: success when every key is gone, otherwise the code and
// message of the failure whose message sorts first. No per-key results.
//
//   QvdcDeleteFilesInnerCall call(httpOptions);
//   call.setBucket(bucket);
//   call.setObjects(keys);
//   call.execute(ctx);
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"

class QvdcObjectHttpOptions;
class QvdcStoreHandleCtx;

class QvdcDeleteFilesInnerCall {
 public:
  static constexpr size_t kBatchSize = 1000;

  explicit QvdcDeleteFilesInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeleteFilesInnerCall();

  void setBucket(QvoSharedString bucket) { _bucket = std::move(bucket); }
  void setObjects(QvoObjectSummaryListPtr objects) { _objects = std::move(objects); }
  void setDeleteVersions(bool flag) { _deleteVersions = flag; }
  void setQuiet(bool flag) { _quiet = flag; }
  void setEncodingType(QvoSharedString type) {
    if (!QvoStrUtil::isEmpty(type)) _encodingType = std::move(type);
  }

  // Sends nothing for a null or empty list (success).
  void execute(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  struct Failures;
  void deleteBatch(const QvoObjectSummaryListPtr& batch, Failures& failures) const;

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoObjectSummaryListPtr _objects;
  bool _deleteVersions = false;
  bool _quiet = false;
  QvoSharedString _encodingType;
};

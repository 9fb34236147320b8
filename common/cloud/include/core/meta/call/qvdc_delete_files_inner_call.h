// Deletion of a list of keys of one bucket, at most 1000 per DeleteMultipleObjects request: up to
// 1000 keys go in one request on the caller's handle context; a longer list is cut into batches
// of 1000, in list order, that run in parallel as tasks of a oneTBB task group. Keys a reply
// reports failed (its Error entries, read in quiet mode too) and, when not quiet, keys it does not
// report deleted are deleted again one by one with DeleteObject, in parallel. A failed batch
// request is not retried. The call reports one status: success when every key is gone, otherwise
// the code and message of one recorded failure; keys deleted before a failure stay deleted and
// no batch is cancelled because another failed. The caller's list is never changed.
//
//   QvdcDeleteFilesInnerCall call(httpOptions);
//   call.setBucket(bucket);
//   call.setObjects(keys);           // only key and version id of each entry are used
//   call.setQuiet(false);            // default true
//   call.execute(ctx);
#pragma once

#include <cstddef>
#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcDeleteFilesInnerCall : public QvdcObjectHttpBaseCall {
 public:
  static constexpr size_t kBatchSize = 1000;

  explicit QvdcDeleteFilesInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeleteFilesInnerCall() override;

  void setBucket(QvoSharedString bucket) { _request->setBucket(std::move(bucket)); }
  void setObjects(QvoObjectSummaryListPtr objects) { _request->setObjects(std::move(objects)); }
  void setDeleteVersions(bool flag) { _request->setDeleteVersions(flag); }
  void setQuiet(bool flag) { _request->setQuiet(flag); }
  // A null or empty type leaves the request's type as it is.
  void setEncodingType(QvoSharedString type) {
    if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(std::move(type));
  }

  // A null or empty list sends nothing and leaves the context as it was.
  void execute(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcDeleteFilesInnerResponse>& getResponse() const { return _response; }

 private:
  void executeOne(std::shared_ptr<QvdcStoreHandleCtx> ctx, const QvoObjectSummaryListPtr& objects);
  void executeBatches(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoObjectSummaryListPtr& objects);

  std::shared_ptr<QvdcDeleteFilesInnerRequest> _request;
  std::shared_ptr<QvdcDeleteFilesInnerResponse> _response;
};

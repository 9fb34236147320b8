// Restore of every archived object under a key prefix: objects of class "Archive", "ColdArchive",
// "DeepColdArchive", "GLACIER" or "DEEP_ARCHIVE" on which no restore was requested get one RestoreObject each (in
// parallel, after the last listing page); other objects go to the skip list, with 4001 (not an
// archive class) or 4000 (a restore is in progress or completed). "Archive" objects are restored
// without a tier. Directory markers are never touched.
//
//   QvdcRestoreDirInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(s("data"));
//   call.setDays(3);
//   call.setTier(s("Bulk"));
//   call.execute(ctx);
//   call.getResponse()->getRestoreResultList(); call.getResponse()->getSkipResultList();
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_work_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcRestoreDirInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcRestoreDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcRestoreDirInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setTier(QvoSharedString v) { _request->setTier(std::move(v)); }
  void setDays(int32_t v) { _request->setDays(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcRestoreDirInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcRestoreDirInnerRequest> _request;
  std::shared_ptr<QvdcRestoreDirInnerResponse> _response;
};

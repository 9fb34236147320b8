// The same object tags on every object under a directory of the vendor store: every key under the
// prefix (any depth, pages of 100) is read first, then each object gets its own PutObjectTagging
// request, in parallel. Directory markers are not tagged. The first recorded failure is the
// call's status; the other objects keep their new tags.
//
//   QvdcPutDirTaggingInnerCall call(options);
//   call.setBucket(bucket);
//   call.setObject(s("a/b"));          // "a/b" and "a/b/" tag under "a/b/"; "" the whole bucket
//   call.setTagPair(tags);
//   call.execute(ctx);
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_work_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcPutDirTaggingInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcPutDirTaggingInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcPutDirTaggingInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setObject(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setTagPair(const QvoStringPairMapPtr& tags) { _request->setTagPair(tags); }
  void setListType(int32_t v) { _request->setListType(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcVosPutDirTaggingResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcVosPutDirTaggingRequest> _request;
  std::shared_ptr<QvdcVosPutDirTaggingResponse> _response;
};

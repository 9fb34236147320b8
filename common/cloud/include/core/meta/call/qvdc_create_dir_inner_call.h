// Directory creation on the object store: zero-length marker objects "dir/" for the directory and,
// with create-parent, for every missing ancestor. The levels are looked up from the directory up
// (object and marker probes only, no prefix listing), stopping at the first existing directory;
// a file at the directory's own key fails with 4111, a file at an ancestor's key with 4110, and
// nothing is written then. Only "not found" counts as missing: any other failed lookup (403, 5xx)
// ends the call with its status, so no marker is ever written beside a file the store would not
// show. Markers are written top-most first; a failed ancestor marker is logged and passed over,
// a failed marker of the directory itself is the call's failure.
//
//   QvdcCreateDirInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(key);             // "a/b/c" or "a/b/c/"; "" or "/" is the root (nothing to do)
//   call.setCreateParent(true);
//   call.execute(ctx);
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcCreateDirInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcCreateDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCreateDirInnerCall() override;

  void setBucket(QvoSharedString bucket) { _request->setBucket(std::move(bucket)); }
  void setPath(QvoSharedString path) { _request->setPath(std::move(path)); }
  void setCreateParent(bool flag) { _request->setCreateParent(flag); }
  // A null pointer leaves the request unchanged.
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
    if (metaInfo != nullptr) _request->setMetaInfo(std::move(metaInfo));
  }

  // With create-parent, a directory whose own marker exists is left as it is (nothing written);
  // without, its marker is written again (carrying the request's metadata).
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcCreateDirInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcCreateDirInnerRequest> _request;
  std::shared_ptr<QvdcCreateDirInnerResponse> _response;
};

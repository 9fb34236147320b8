// What a path of a bucket is: a file (an object with its key), a directory (the bucket root, a
// marker object "key/" or on S3 "key_$folder$", or a prefix that other keys share), or nothing.
// At most three kinds of probe, cheapest first, each ending the call when it decides:
//   object probe   GetObjectMeta (vendor) or HeadObject (S3, or lsExtended) on the key; skipped
//                  for a key ending with "/";
//   marker probe   the same on "key/" (vendor) or HeadObject on "key_$folder$" (S3);
//   listing probe  one key under "key/", then pages of 100 while pages come back empty but
//                  truncated (never with skipListCheck).
// A probe that answers 3001 or 6400 means absent; any other failure of an object or vendor marker
// probe ends the call with that status. A listing that answers 6404 (no such bucket) or the
// prefix-link 6400 means not found: 3001 "File not found: <key> in bucket <bucket>".
//
//   QvdcGetFileStatusInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(path);              // "/a/b", "a/b" or "a/b/"; "" and "/" are the root
//   call.execute(ctx);               // ctx: success, 3001, or the failing probe's status
//   call.getResponse()->getIsFolder();
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcGetFileStatusInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcGetFileStatusInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcGetFileStatusInnerCall() override;

  void setBucket(QvoSharedString bucket) { _request->setBucket(std::move(bucket)); }
  void setPath(QvoSharedString path) { _request->setPath(std::move(path)); }
  void setVersions(bool flag) { _request->setVersions(flag); }
  void setSkipListCheck(bool flag) { _request->setSkipListCheck(flag); }
  void setLsExtended(bool flag) { _request->setLsExtended(flag); }
  void setListType(int32_t type) { _request->setListType(type); }
  // A vendor store gets a non-empty block token with the object and marker probes.
  void setBlockToken(QvoSharedString token) { _blockToken = std::move(token); }

  // Meant for one run: the response is not reset.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcGetFileStatusInnerResponse>& getResponse() const { return _response; }

 private:
  enum class Probe { kFound, kAbsent, kFailed };
  Probe probeObject(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& key);
  Probe probeMarker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& key);
  Probe probeListing(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& key);
  template <typename Call>
  void passBlockToken(Call& probe) const;

  std::shared_ptr<QvdcGetFileStatusInnerRequest> _request;
  std::shared_ptr<QvdcGetFileStatusInnerResponse> _response;
  QvoSharedString _blockToken;
};

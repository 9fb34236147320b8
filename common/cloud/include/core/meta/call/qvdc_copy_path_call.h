// Copy and rename inside one bucket of the object store.
//
// QvdcCopyPathInnerCall copies one path (an object, or every key under a directory prefix) and,
// with clean-source set (the default), removes the source afterwards: a rename. File-system
// rules: the source must exist; an existing directory at the destination receives the source
// inside it (D/name) unless D/name exists (4107); an existing file is refused (4105, or 4107 when
// it is the source itself); a directory onto itself is 4106; the destination's parent must be a
// directory (4102 missing, 4103 a file). A status request that fails with anything but "not
// found" fails the call: nothing is copied without knowing what the destination holds.
//
// An atomic rename (files only; a directory gives 4001) takes the rename lock on the final
// destination key, after the destination check, and checks the destination again under the
// lock; with lock type 0 the copy also forbids overwriting. The S3 dialect's copy cannot, so
// there lock type 0 is refused (4001, naming the lock type to set) before anything is written.
// The lock is given back when the call ends, after the source has been removed.
//
// A directory is listed whole (pages of 1000, no delimiter) before the first copy, then every key
// is copied by parallel tasks (batch size > 0: vendor batch copies of that many keys). A failed
// copy leaves the source untouched; after a complete copy the copied source keys are deleted in
// batches and a marker is written for the source's parent, so the parent stays visible. There is
// no rollback: what a failure leaves is the destination partial and the source intact (copy), or
// the destination complete and the source partial (removal).
//
// QvdcCopyPathCall is the entry point: a plain source goes to one inner call; a source with "*"
// is a pattern (see qvdc_walk::resolveGlob) whose matches are checked and copied one after the
// other, each to the destination or into it when it is a directory ("_copy" appended on a clash
// with append-name). A failed copy of one match does not stop the others, and the call then
// fails with the code of the first failure and the messages of all of them. With setGlob(false)
// a "*" is an ordinary key character.
//
//   QvdcCopyPathCall call(options);
//   call.setBucket(bucket);
//   call.setSrcPath(s("a/x"));
//   call.setDstPath(s("b"));            // an existing directory: a/x goes to b/x
//   call.execute(ctx);
#pragma once

#include <memory>

#include "core/meta/qvdc_client_guard_lock.h"
#include "core/meta/qvdc_copy_dir_inner_request.h"
#include "core/meta/qvdc_dir_work_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcCopyDirInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcCopyDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCopyDirInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setSrcPath(QvoSharedString v) { _request->setSrcPath(std::move(v)); }
  void setDstPath(QvoSharedString v) { _request->setDstPath(std::move(v)); }
  void setBatchSize(int32_t v) { _request->setBatchSize(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  // Source and destination directory must end with "/" (-1 otherwise).
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcCopyDirInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcCopyDirInnerRequest> _request;
  std::shared_ptr<QvdcCopyDirInnerResponse> _response;
  std::shared_ptr<QvdcObjectHttpOptions> _srcOptions;
};

class QvdcCopyPathInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcCopyPathInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCopyPathInnerCall() override;

  // Sets source and destination bucket.
  void setBucket(QvoSharedString v) {
    _request->setSrcBucket(v);
    _request->setDstBucket(std::move(v));
  }
  void setSrcPath(QvoSharedString v) { _request->setSrcPath(std::move(v)); }
  void setDstPath(QvoSharedString v) { _request->setDstPath(std::move(v)); }
  void setBatchSize(int32_t v) { _request->setBatchSize(v); }
  void setPrefixMove(bool v) { _request->setPrefixMove(v); }
  void setAtomic(bool v) { _request->setAtomic(v); }
  void setAtomicRenameInfo(std::shared_ptr<QvoAtomicRenameInfo> v) { _request->setAtomicRenameInfo(std::move(v)); }
  void setQuiet(bool v) { _request->setQuiet(v); }
  void setListType(int32_t v) { _request->setListType(v); }
  void setCleanSrc(bool v) { _request->setCleanSrc(v); }
  void setCleanSrcVersions(bool v) { _request->setCleanSrcVersions(v); }
  // Where the rename lock comes from; by default a QvdcClientGuardLock.
  void setLockFactory(std::shared_ptr<QvdcRenameGuardLockFactory> v) { _lockFactory = std::move(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  bool renameSrcPathChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src);
  bool renameDstPathChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src,
                            QvoSharedString& dst);
  bool recheckUnderLock(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& dst);
  void prefixMove(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src, const QvoSharedString& dst);
  void cleanSrc(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoStringPairMap& copied, const QvoSharedString& src);
  void cleanSingleSrc(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src);
  void writeParentMarker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src);
  const std::shared_ptr<QvdcObjectHttpOptions>& srcOptions() const;
  const std::shared_ptr<QvdcObjectHttpOptions>& dstOptions() const;

  std::shared_ptr<QvdcCopyPathInnerRequest> _request;
  std::shared_ptr<QvdcObjectHttpOptions> _srcOptions;
  std::shared_ptr<QvdcObjectHttpOptions> _dstOptions;
  bool _srcIsDir = false;
  std::shared_ptr<QvdcRenameGuardLockFactory> _lockFactory;
};

class QvdcCopyPathCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcCopyPathCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCopyPathCall() override;

  void setBucket(QvoSharedString v) {
    _request->setSrcBucket(v);
    _request->setDstBucket(std::move(v));
  }
  void setSrcPath(QvoSharedString v) { _request->setSrcPath(std::move(v)); }
  void setDstPath(QvoSharedString v) { _request->setDstPath(std::move(v)); }
  void setBatchSize(int32_t v) { _request->setBatchSize(v); }
  void setAtomic(bool v) { _request->setAtomic(v); }
  void setIgnoreHidden(bool v) { _request->setIgnoreHidden(v); }
  void setAppendName(bool v) { _request->setAppendName(v); }
  void setGlob(bool v) { _request->setGlob(v); }
  void setPrefixMove(bool v) { _request->setPrefixMove(v); }
  void setAtomicRenameInfo(std::shared_ptr<QvoAtomicRenameInfo> v) { _request->setAtomicRenameInfo(std::move(v)); }
  void setQuiet(bool v) { _request->setQuiet(v); }
  void setListType(int32_t v) { _request->setListType(v); }
  void setCleanSrc(bool v) { _request->setCleanSrc(v); }
  void setCleanSrcVersions(bool v) { _request->setCleanSrcVersions(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  void copyPattern(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const char* verb);
  // Checks one destination of a match and may rewrite it; false with the failure on `ctx`.
  bool renameGlobChecker(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& src, QvoSharedString& dst);
  const std::shared_ptr<QvdcObjectHttpOptions>& srcOptions() const;
  const std::shared_ptr<QvdcObjectHttpOptions>& dstOptions() const;

  std::shared_ptr<QvdcCopyPathRequest> _request;
  std::shared_ptr<QvdcObjectHttpOptions> _srcOptions;
  std::shared_ptr<QvdcObjectHttpOptions> _dstOptions;
};

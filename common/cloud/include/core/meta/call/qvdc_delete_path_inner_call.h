// Deletion of one path of a bucket (no pattern).
//
// QvdcDeletePathInnerCall asks the path's status, refuses a non-empty directory without recursive
// (4109) and the bucket root ("", "/": 4108, after the emptiness check), writes the marker of the
// path's parent directory so that it outlives its last child, then deletes: a file with one
// DeleteObject (by the version the status reported, with versions); a directory as a whole tree
// by QvdcDeleteDirInnerCall, run in one task on a private handle context.
//
// QvdcDeleteDirInnerCall lists every key under a directory key (ending with "/"), 100 a page
// (every version and delete marker with versions), and hands the listed keys to the batch deletion
// (QvdcDeleteFilesInnerCall): the first time after 100 pages, then after every page, and what is
// left at the end. A failure stops the deletion; keys deleted so far stay deleted.
//
//   QvdcDeletePathInnerCall call(options);
//   call.setBucket(bucket);
//   call.setPath(key);
//   call.setRecursive(true);
//   call.setDeleteWithVersions(false);
//   call.execute(ctx);
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/meta/qvdc_files_delete_task.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcDeletePathInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcDeletePathInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeletePathInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setIgnoreHidden(bool v) { _request->setIgnoreHidden(v); }
  void setDeleteWithVersions(bool v) { _request->setDeleteWithVersions(v); }
  void setRecursive(bool v) { _request->setRecursive(v); }
  void setQuiet(bool v) { _request->setQuiet(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcDeletePathInnerResponse>& getResponse() const { return _response; }

 private:
  // True when the directory holds a key other than its own marker; false with the context failed
  // when the listing fails.
  bool hasChildren(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& dirKey,
                   const QvoSharedString& workingPath, bool& failed);

  std::shared_ptr<QvdcDeletePathInnerRequest> _request;
  std::shared_ptr<QvdcDeletePathInnerResponse> _response;
};

class QvdcDeleteDirInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcDeleteDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeleteDirInnerCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setDeleteWithVersions(bool v) { _request->setDeleteWithVersions(v); }
  void setQuiet(bool v) { _request->setQuiet(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  // The path must end with "/" (-1 otherwise).
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcDeleteDirInnerResponse>& getResponse() const { return _response; }

  // Pages gathered before the first deletion.
  static constexpr int kFlushPages = 100;
  static constexpr int32_t kPageSize = 100;

 private:
  // Hands the keys to the batch deletion, then leaves `keys` a new empty list whatever happened.
  void deleteFiles(std::shared_ptr<QvdcStoreHandleCtx>& ctx, QvoObjectSummaryListPtr& keys, bool quiet);

  std::shared_ptr<QvdcDeleteDirInnerRequest> _request;
  std::shared_ptr<QvdcDeleteDirInnerResponse> _response;
};

// The tree deletion of one directory key as a task: QvdcDeleteDirInnerCall on a private handle
// context; a failure goes to the failed map.
class QvdcDirDeleteTask {
 public:
  QvdcDirDeleteTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket, QvoSharedString path,
                    bool deleteWithVersions, bool quiet, int32_t listType, QvdcDeleteFailedMapPtr failed);
  ~QvdcDirDeleteTask();
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoSharedString _path;
  bool _deleteWithVersions;
  bool _quiet;
  int32_t _listType;
  QvdcDeleteFailedMapPtr _failed;
};

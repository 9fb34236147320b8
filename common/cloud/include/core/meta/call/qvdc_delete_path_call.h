// Deletion entry of the object store's file system: a path without "*" is deleted by one
// QvdcDeletePathInnerCall; a path with "*" is a pattern whose last component selects, by its
// characters before the last one as a literal prefix, the entries of one non-recursive listing of
// the directory before it (a "*" in an earlier component is taken literally, with a warning).
// Every match is deleted in parallel, each by its own path deletion on a private handle context;
// a failing match does not stop the others, and the status then carries the code of one failure
// and the messages of all of them. With ignoreHidden, names starting with "_" or "." are left.
// With setGlob(false) a "*" is an ordinary key character.
//
//   QvdcDeletePathCall call(options);
//   call.setBucket(bucket);
//   call.setPath("logs/2024-*");
//   call.setRecursive(true);
//   call.setIgnoreHidden(true);
//   call.execute(ctx);
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/meta/qvdc_files_delete_task.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

class QvdcDeletePathCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcDeletePathCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeletePathCall() override;

  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }
  void setIgnoreHidden(bool v) { _request->setIgnoreHidden(v); }
  void setGlob(bool v) { _request->setGlob(v); }
  void setDeleteWithVersions(bool v) { _request->setDeleteWithVersions(v); }
  void setRecursive(bool v) { _request->setRecursive(v); }
  void setQuiet(bool v) { _request->setQuiet(v); }
  void setListType(int32_t v) { _request->setListType(v); }

  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcDeletePathResponse>& getResponse() const { return _response; }

  // The keys the pattern selects, or null (the context failed) when its listing failed.
  QvoStringsPtr resolveGlobPath(std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& pattern,
                                bool ignoreHidden);

 private:
  std::shared_ptr<QvdcDeletePathRequest> _request;
  std::shared_ptr<QvdcDeletePathResponse> _response;
};

// The path deletion of one resolved key as a task, on a private handle context; a failure goes to
// the failed map.
class QvdcDeletePathInternalTask {
 public:
  QvdcDeletePathInternalTask(std::shared_ptr<QvdcObjectHttpOptions> options, QvoSharedString bucket,
                             QvoSharedString path, bool recursive, bool deleteWithVersions, bool quiet,
                             int32_t listType, QvdcDeleteFailedMapPtr failed);
  ~QvdcDeletePathInternalTask();
  void execute();

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  QvoSharedString _bucket;
  QvoSharedString _path;
  bool _recursive;
  bool _deleteWithVersions;
  bool _quiet;
  int32_t _listType;
  QvdcDeleteFailedMapPtr _failed;
};

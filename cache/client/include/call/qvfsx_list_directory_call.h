// The listing calls of the cache call logic: a directory listing and a content summary of a
// backend path, each through its client call, and the listing of the mount points directly under
// a path of the service's own scheme, from the runtime's mount-point table. Each reports through
// the handle context (the exported status; none on success) and keeps its result, absent until
// a run succeeded.
#pragma once

#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"

class QvoListDirResult;
class QvoContentSummary;

class QvfsxListDirectoryCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  void setRecursive(bool recursive) { _recursive = recursive; }
  // Sent as the list request's isSummary.
  void setIsDetail(bool detail) { _detail = detail; }
  // The entries in the caller's path form, without the directory itself and malformed entries;
  // never truncated, no markers.
  const std::shared_ptr<QvoListDirResult>& getResult() const { return _result; }

  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  bool _recursive = false;
  bool _detail = false;
  std::shared_ptr<QvoListDirResult> _result;
};

class QvfsxGetContentSummaryCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  const std::shared_ptr<QvoContentSummary>& getResult() const { return _result; }

  // The listing check always runs recursive.
  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  std::shared_ptr<QvoContentSummary> _result;
};

class QvfsxListMountPointsUnderPathCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  // Mount-point entries (type 4) one path element below the path; a result without statuses
  // when there are none.
  const std::shared_ptr<QvoListDirResult>& getResult() const { return _result; }

  // No path check and no request: 1002 for a path not of the service's scheme.
  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  std::shared_ptr<QvoListDirResult> _result;
};

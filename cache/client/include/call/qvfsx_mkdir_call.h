// The namespace mutations of the cache call logic: mkdir, create-symlink, delete and truncate.
// Each checks its path (create-symlink the target, then the link), sends its request table
// through its client call and reports through the handle context; a failed check sends nothing.
// A status of 1007 lets the unified store run the operation on the backend instead.
#pragma once

#include <cstdint>
#include <memory>

#include "call/qvfsx_call_common.h"

class QvfsxMkdirCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  void setPerm(int16_t perm) { _perm = perm; }
  void setCreateParent(bool createParent) { _createParent = createParent; }
  bool getResult() const { return _result; }

  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  int16_t _perm = 0;
  bool _createParent = false;
  bool _result = false;
};

class QvfsxCreateSymlinkCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  void setTarget(StrPtr target) { _target = std::move(target); }
  void setCreateParent(bool createParent) { _createParent = createParent; }
  bool getResult() const { return _result; }

  // Both paths are checked, the target first; when both fail, the link path's status stands
  // when it fails the URL check, the target's otherwise.
  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  StrPtr _target;
  StrPtr _convertedTarget;
  bool _createParent = false;
  bool _result = false;
};

class QvfsxDeleteCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  void setRecursive(bool recursive) { _recursive = recursive; }
  void setIgnoreHidden(bool ignoreHidden) { _ignoreHidden = ignoreHidden; }
  void setDeleteWithVersions(bool deleteWithVersions) { _deleteWithVersions = deleteWithVersions; }
  // True when the namespace service deleted the path; false on a failure and for a path it does
  // not know (which sets no status).
  bool getResult() const { return _result; }

  // Under a CACHE_ONLY cache set the request asks the service to keep the backend's copy
  // (reserveRemoteStore).
  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  bool _recursive = false;
  bool _ignoreHidden = false;
  bool _deleteWithVersions = false;
  bool _result = false;
};

class QvfsxTruncateCall : public QvfsxCallCommon2 {
 public:
  void setPath(StrPtr path) { _path = std::move(path); }
  void setSize(int64_t size) { _size = size; }
  // The namespace service's truncate result.
  bool getResult() const { return _result; }

  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _convertedPath;
  int64_t _size = -1;
  bool _result = false;
};

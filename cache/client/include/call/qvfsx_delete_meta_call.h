// Drops what the cache namespace knows of a path and keeps the backend data: a delete with
// reserveRemoteStore set (3002), then, when asked, the invalidation of the parent directory's
// sync record (3036). A delete the namespace answers "not found" (13001) still invalidates the
// parent; the root has no parent to invalidate.
#pragma once

#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"

class QvfsxDeleteMetaCall : public QvfsxCallCommon2 {
 public:
  static constexpr int32_t kDeleteMethod = 3002;
  static constexpr int32_t kInvalidSyncRecordMethod = 3036;

  QvfsxDeleteMetaCall() = default;
  ~QvfsxDeleteMetaCall() override = default;

  void setPath(StrPtr path) { _path = std::move(path); }
  void setRecursive(bool v) { _recursive = v; }
  void setInvalidateParent(bool v) { _invalidateParent = v; }

  // The outcome is the status of ctx alone.
  void execute(Ctx ctx) override;
  const StrPtr& getConvertedPath() const { return _convertedPath; }

 private:
  StrPtr _path;
  bool _recursive = false;
  bool _ignoreHidden = false;
  bool _deleteWithVersions = false;
  bool _invalidateParent = false;
  StrPtr _convertedPath;
};

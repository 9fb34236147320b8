// The rename of a cache-client path: both paths checked and converted (same bucket, the cache-set
// rename rules), the rename packed into a client rename table and carried to the namespace
// service by the rename-object client call. Some refusals of the service are results: the same
// file (14107) counts as done; not found (13001), 14101, a destination that exists as a file
// (14105), the same directory (14106) and 14114 give false without a status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"

class QvfsxRenameCall : public QvfsxCallCommon2 {
 public:
  QvfsxRenameCall() = default;
  ~QvfsxRenameCall() override = default;

  void setSrcPath(StrPtr path) { _srcPath = std::move(path); }
  void setDstPath(StrPtr path) { _dstPath = std::move(path); }
  void setAppendName(bool v) { _appendName = v; }
  void setIgnoreHidden(bool v) { _ignoreHidden = v; }
  void setPrefixMove(bool v) { _prefixMove = v; }
  void setBatchSize(int32_t v) { _batchSize = v; }
  void setAtomicRename(bool v) { _atomicRename = v; }

  // Runs the rename once; the outcome is getResult() and the status of ctx.
  void execute(Ctx ctx) override;
  bool getResult() const { return _result; }
  const StrPtr& getConvertedSrcPath() const { return _convertedSrcPath; }
  const StrPtr& getConvertedDstPath() const { return _convertedDstPath; }

 private:
  StrPtr _srcPath;
  StrPtr _dstPath;
  int64_t _copyPartSize = 0;  // no setter: requests always carry 0
  bool _appendName = false;
  bool _ignoreHidden = false;
  bool _prefixMove = false;
  int32_t _batchSize = 0;
  bool _atomicRename = false;
  bool _result = false;
  StrPtr _convertedSrcPath;
  StrPtr _convertedDstPath;
};

// The cache store's cache table (family 5): it lists the mount points under a path; every other
// cache operation keeps the core's answer, null with no status.
#pragma once

#include <memory>

#include "core/qvo_cache_operation.h"

// The mount points of the client runtime under the options' path, as the caller gave it (not
// resolved); the listing is the result only when the run succeeds.
class QvfsxListMountPointsUnderPathOpCall : public QvoListMountPointsUnderPathCall {
 public:
  explicit QvfsxListMountPointsUnderPathOpCall(std::shared_ptr<QvoListMountPointsUnderPathOptions> options)
      : QvoListMountPointsUnderPathCall(std::move(options)) {}
  ~QvfsxListMountPointsUnderPathOpCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsxCacheOperation : public QvoCacheOperation {
 public:
  QvfsxCacheOperation() = default;
  ~QvfsxCacheOperation() override = default;

  // A new call on the options; ctx is not looked at.
  std::shared_ptr<QvoListMountPointsUnderPathCall> listMountPointsUnderPathCall(
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListMountPointsUnderPathOptions> options) override;
};

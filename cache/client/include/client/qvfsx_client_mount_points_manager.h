// The mount-point table of one namespace connector: replaced by the lists received with connect
// and heartbeat replies, changed locally, and asked which mount covers a cache URI and which
// mounts lie directly under a directory. Every operation on the table holds one mutex; the current
// version is also readable without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/qvfsx_mount_point.h"

class QvfsxMountPointletListProto;

class QvfsxClientMountPointsManager {
 public:
  using MountPoints = std::vector<std::shared_ptr<QvfsxMountPoint>>;
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxClientMountPointsManager();

  // Applies a received list unless its version is lower than the time of the last local change;
  // the list's version becomes the current version.
  void updateMountPoints(const std::shared_ptr<QvfsxMountPointletListProto>& list);

  // The mount whose path covers the URI's path by whole names, empty names ("//") of either
  // folded and "/"s ending the mount path not counted (the longest; "/" only when nothing else
  // does), or null.
  std::shared_ptr<QvfsxMountPoint> findMatchingMount(const StrPtr& uri);
  // The back-end path of a cache URI under `mount` (one that covers it): the mount's under path
  // joined with the rest of the URI's path by QvfsxUtil::joinBelow. Null when the mount does not
  // cover the URI or the rest names "." or "..", which would leave the under path.
  static StrPtr realPathOf(const StrPtr& uri, const QvfsxMountPoint& mount);
  // The mounts one level under the URI's path, in table order ("/" never), empty names folded.
  std::shared_ptr<MountPoints> listingMatchingMount(const StrPtr& uri);

  void addLocalMountPoints(std::shared_ptr<QvfsxMountPoint> mountPoint, int64_t updateTime);
  void rmLocalMountPoints(const StrPtr& mountPath, int64_t updateTime);

  // -1 until the first list is applied.
  int64_t getCurrentVersion() const { return _currentVersion.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<MountPoints> _mountPoints;
  std::atomic<int64_t> _currentVersion{-1};
  int64_t _localUpdateTime = -1;
  std::mutex _mutex;
};

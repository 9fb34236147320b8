#include "client/qvfsx_client_mount_points_manager.h"

#include <string_view>

#include "common/qvfsx_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_connect_proto.h"

namespace {

constexpr std::size_t kSchemeSize = 8;  // "tarvo://"

// The text with each run of "/" taken as one: an empty name ("//") names nothing, as the join of
// a mount's under path and the rest of a path takes it.
std::string foldSlashes(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (const char c : text) {
    if (c != '/' || folded.empty() || folded.back() != '/') folded.push_back(c);
  }
  return folded;
}

// The path of a cache URI, empty names folded: from the first '/' after the scheme and its two
// slashes, so tarvo://ns1/a/b, tarvo:///a/b and tarvo://ns1//a//b all give /a/b. False for a URI
// without a path.
bool pathOf(const std::shared_ptr<std::string>& uri, std::string* path) {
  if (!uri || uri->size() < kSchemeSize) {
    return false;
  }
  const std::size_t slash = uri->find('/', kSchemeSize);
  if (slash == std::string::npos) {
    return false;
  }
  *path = foldSlashes(std::string_view(*uri).substr(slash));
  return true;
}

// The mount path with empty names folded and without the "/" ending it: the root "/" becomes "",
// which covers every path.
std::string bareMount(const std::string& mount) {
  std::string bare = foldSlashes(mount);
  if (!bare.empty() && bare.back() == '/') bare.pop_back();
  return bare;
}

// The path is the mount's or lies below it by whole names.
bool covers(std::string_view mount, std::string_view path) {
  return path == mount || (path.size() > mount.size() && path.substr(0, mount.size()) == mount && path[mount.size()] == '/');
}

}  // namespace

QvfsxClientMountPointsManager::QvfsxClientMountPointsManager() : _mountPoints(std::make_shared<MountPoints>()) {}

void QvfsxClientMountPointsManager::updateMountPoints(const std::shared_ptr<QvfsxMountPointletListProto>& list) {
  if (!list) {
    return;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  const auto messages = list->getMessages();
  const int64_t version = list->getVersion();
  LOG(INFO) << "Heartbeat mount point update received, remote: " << version;
  if (version < _localUpdateTime) {
    LOG(INFO) << "Remote heart beat receive but was sent before local update, local: " << _localUpdateTime;
    return;
  }
  auto table = std::make_shared<MountPoints>();
  std::string paths;
  if (messages) {
    table->reserve(messages->size());
    for (const auto& element : *messages) {
      auto mountPoint = std::make_shared<QvfsxMountPoint>();
      mountPoint->decode(element);
      if (!paths.empty()) {
        paths += ", ";
      }
      // Mount paths only: the credential fields never reach a log line.
      paths += mountPoint->getMountPoint() ? *mountPoint->getMountPoint() : std::string("<null>");
      table->push_back(std::move(mountPoint));
    }
  }
  VLOG(99) << "Remote heart beat receive mount points " << paths;
  _mountPoints = std::move(table);
  _currentVersion.store(version, std::memory_order_release);
}

std::shared_ptr<QvfsxMountPoint> QvfsxClientMountPointsManager::findMatchingMount(const StrPtr& uri) {
  std::string path;
  if (!pathOf(uri, &path)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  std::shared_ptr<QvfsxMountPoint> best;
  std::size_t bestSize = 0;
  for (const auto& mountPoint : *_mountPoints) {
    const auto& mount = mountPoint->getMountPoint();
    if (!mount) {
      continue;
    }
    // The root mount covers any path, but only when no other mount does.
    const std::string bare = bareMount(*mount);
    if (covers(bare, path) && (!best || bare.size() > bestSize)) {
      best = mountPoint;
      bestSize = bare.size();
    }
  }
  return best;
}

QvfsxClientMountPointsManager::StrPtr QvfsxClientMountPointsManager::realPathOf(const StrPtr& uri,
                                                                              const QvfsxMountPoint& mount) {
  std::string path;
  if (!mount.getMountPoint() || !pathOf(uri, &path)) {
    return nullptr;
  }
  const std::string bare = bareMount(*mount.getMountPoint());
  if (!covers(bare, path)) {
    return nullptr;
  }
  return QvfsxUtil::joinBelow(QvoStrUtil::toStrAllowingEmtpy(mount.getUnderPath()),
                              std::string_view(path).substr(bare.size()));
}

std::shared_ptr<QvfsxClientMountPointsManager::MountPoints> QvfsxClientMountPointsManager::listingMatchingMount(
    const StrPtr& uri) {
  auto listed = std::make_shared<MountPoints>();
  std::string dir;
  if (!pathOf(uri, &dir)) {
    return listed;
  }
  if (dir.back() != '/') {
    dir.push_back('/');
  }
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& mountPoint : *_mountPoints) {
    if (!mountPoint->getMountPoint()) {
      continue;
    }
    const std::string mount = foldSlashes(*mountPoint->getMountPoint());
    if (mount == "/" || mount.size() <= dir.size() || mount.compare(0, dir.size(), dir) != 0) {
      continue;
    }
    if (mount.find('/', dir.size()) == std::string::npos) {
      listed->push_back(mountPoint);
    }
  }
  return listed;
}

void QvfsxClientMountPointsManager::addLocalMountPoints(std::shared_ptr<QvfsxMountPoint> mountPoint,
                                                        int64_t updateTime) {
  std::lock_guard<std::mutex> lock(_mutex);
  _localUpdateTime = updateTime;
  LOG(INFO) << "Local mount received, update time local: " << updateTime;
  if (mountPoint) {
    _mountPoints->push_back(std::move(mountPoint));
  }
}

void QvfsxClientMountPointsManager::rmLocalMountPoints(const StrPtr& mountPath, int64_t updateTime) {
  std::lock_guard<std::mutex> lock(_mutex);
  _localUpdateTime = updateTime;
  if (!mountPath) {
    return;
  }
  std::erase_if(*_mountPoints, [&](const std::shared_ptr<QvfsxMountPoint>& mountPoint) {
    const auto& mount = mountPoint->getMountPoint();
    return mount && *mount == *mountPath;
  });
}

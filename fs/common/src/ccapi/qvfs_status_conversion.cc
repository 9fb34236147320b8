// Conversions between service and core file statuses; comparison of topology nodes.
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_url.h"
#include "ccapi/qvfs_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/storage/qvfs_datanode.h"
#include "core/vev2_glog.h"

namespace {

// A URL of the parent's scheme and authority, parsed once; its path is replaced per entry.
std::shared_ptr<QvfsUrl> parseParent(const std::shared_ptr<QvoPath>& parent) {
  // A parsed store URL already holds what a parse of its text gives.
  if (auto url = std::dynamic_pointer_cast<const QvfsUrl>(parent); url != nullptr && url->isValid()) {
    // The copy keeps later changes to the converter's URL away from the caller's object.
    return std::make_shared<QvfsUrl>(*url);
  }
  auto url = std::make_shared<QvfsUrl>(parent ? parent->toString() : std::make_shared<std::string>());
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  url->init(ctx);
  // A failed parse is logged and the URL is returned all the same, so _parent is never null and
  // below() can dereference it without a check.
  if (!ctx->isOk() || !url->isValid()) {
    // The printable form hides a password of the user information.
    LOG(WARNING) << "shouldn't be here, parse parent path failed, path " << (parent ? parent->toPrintable() : "");
  }
  return url;
}

}  // namespace

// Returns null for a null status and also for one whose fileId text does not parse as a number, so
// callers must check the result even when they passed a status in.
std::shared_ptr<QvfsFileStatus> QvfsUtil::convertQvoFileStatus(const std::shared_ptr<QvoFileStatus>& status) {
  if (!status) {
    return nullptr;
  }
  int64_t fileId = 0;
  if (!QvoStrUtil::stoll(status->fileId, fileId)) {
    return nullptr;
  }
  // A status without a path is passed on with a null path text rather than an empty one.
  auto out = std::make_shared<QvfsFileStatus>(
      status->length, status->isDir(), status->replication, status->blockSize, status->mtime, status->atime,
      status->permission, status->owner, status->group, status->path ? status->path->toString() : nullptr,
      static_cast<uint64_t>(fileId), status->childNum, status->deltaGeneration, status->backendLocation);
  // The target is copied when the status is a symlink and has one; otherwise setSymlink is not
  // called.
  if (status->isSymlink() && status->symlink) {
    out->setSymlink(status->symlink->toString());
  }
  return out;
}

// Parses the parent anew on each call. For a whole listing, build one QvfsStatusConverter and
// apply it to the entries, so that the parent is parsed once.
std::shared_ptr<QvoFileStatus> QvfsUtil::convertQvfsFileStatus(const std::shared_ptr<QvoPath>& parent,
                                                               const std::shared_ptr<QvfsFileStatus>& status) {
  if (!status) {
    return nullptr;
  }
  return QvfsStatusConverter(parent)(status);
}

QvfsStatusConverter::QvfsStatusConverter(const std::shared_ptr<QvoPath>& parent) : _parent(parseParent(parent)) {}

QvfsStatusConverter::~QvfsStatusConverter() = default;

std::shared_ptr<QvoPath> QvfsStatusConverter::below(const std::shared_ptr<std::string>& path) const {
  // A copy shares the parent's parsed texts; only the path is the entry's own.
  auto url = std::make_shared<QvfsUrl>(*_parent);
  url->setPath(path);
  return url;
}

// Builds the core status field by field, and returns null for a null input. The path and symlink
// target are both turned into URLs by below(), so they carry the parent's scheme and authority.
std::shared_ptr<QvoFileStatus> QvfsStatusConverter::operator()(const std::shared_ptr<QvfsFileStatus>& status) const {
  if (!status) {
    return nullptr;
  }
  auto out = std::make_shared<QvoFileStatus>();
  out->fileId = std::make_shared<std::string>(std::to_string(status->getFileId()));
  out->length = status->getLen();
  // Directory is tested first, so an entry that reports both isDir() and isSymlink() is typed as a
  // directory.
  out->type = status->isDir() ? QVO_FILE_TYPE_DIRECTORY
                              : (status->isSymlink() ? QVO_FILE_TYPE_SYMLINK : QVO_FILE_TYPE_FILE);
  out->replication = status->getReplication();
  out->blockSize = status->getBlockSize();
  out->mtime = status->getModificationTime();
  out->atime = status->getAccessTime();
  out->permission = status->getPermission();
  out->owner = status->getOwner();
  out->group = status->getGroup();
  out->childNum = status->getChildrenNum();
  out->deltaGeneration = status->getDeltaGeneration();
  out->backendLocation = status->getBackendLocation();
  out->path = below(status->getPath());
  if (out->isSymlink() && status->getSymlinklink()) {
    out->symlink = below(status->getSymlinklink());
  }
  return out;
}

// Two null nodes are equal, and a null never equals a node. The comparison then depends on the
// runtime type of both arguments.
bool QvfsDfsUtilClient::nodeEquals(const std::shared_ptr<QvfsNode>& a, const std::shared_ptr<QvfsNode>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  const auto da = std::dynamic_pointer_cast<QvfsDatanodeInfo>(a);
  const auto db = std::dynamic_pointer_cast<QvfsDatanodeInfo>(b);
  // Both sides must be datanodes for the address and UUID comparison. If just one is, the casts
  // leave a null and the pair is compared by location and name below.
  if (da && db) {
    return QvoStrUtil::equals(da->getXferAddr(), db->getXferAddr()) &&
           QvoStrUtil::equals(da->getDatanodeUuid(), db->getDatanodeUuid());
  }
  return QvoStrUtil::equals(a->getNetworkLocation(), b->getNetworkLocation()) &&
         QvoStrUtil::equals(a->getName(), b->getName());
}

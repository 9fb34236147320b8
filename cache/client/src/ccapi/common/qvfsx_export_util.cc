#include "ccapi/common/qvfsx_export_util.h"

#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "core/qvo_str_util.h"

std::shared_ptr<QvoFileStatus> QvfsxExportUtil::inodeToQvoFileStatus(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsxInodeStatusProto>& inode,
    const StrPtr& path, const StrPtr& cachePath) {
  if (!inode) return nullptr;
  auto status = std::make_shared<QvoFileStatus>();
  status->type = fileletTypeToQvoFileType(inode->getFileType());
  status->fileId = inode->getFileId();
  status->parentId = inode->getParentId();
  status->length = inode->getFileSize();
  status->path = convertFileName(ctx, inode->getFileName(), path, cachePath);
  status->owner = inode->getOwner();
  status->group = inode->getOwnerGroup();
  status->mtime = inode->getMtime();
  status->atime = inode->getAtime();
  status->etag = inode->getEtag();
  // The SDK record has no cache-status field: the cache temperature travels as its storage state.
  status->fsState = static_cast<int32_t>(inode->getFileState());
  status->storageState = static_cast<int32_t>(inode->getCacheStatus());

  // Every record gets a link path: the status path's scheme and authority with the link text.
  // A link made through the cache names its target by a whole URL (the converted target the
  // client sent): its path part is the link text, so that the scheme and authority stand once.
  auto link = std::make_shared<QvoPath>(status->path->toString());
  link->init(ctx);
  auto target = inode->getSymLink();
  if (target != nullptr && target->find("://") != std::string::npos) {
    auto whole = std::make_shared<QvoPath>(target);
    whole->init(ctx);
    if (whole->isValid() && whole->getPath() != nullptr) target = whole->getPath();
  }
  link->setPath(target);
  status->symlink = std::move(link);

  status->blockSize = inode->getBlockSize();
  status->permission = permissionToQvoPermission(inode->getPermission());
  return status;
}

std::shared_ptr<QvoPath> QvfsxExportUtil::convertFileName(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                          const StrPtr& fileName, const StrPtr& path,
                                                          const StrPtr& cachePath) {
  if (QvoStrUtil::equals(cachePath, path)) {
    auto out = std::make_shared<QvoPath>(fileName);
    out->init(ctx);
    return out;
  }
  if (fileName && cachePath && fileName->compare(0, cachePath->size(), *cachePath) == 0) {
    auto out = std::make_shared<QvoPath>(
        std::make_shared<std::string>(QvoStrUtil::toStrAllowingEmtpy(path) + fileName->substr(cachePath->size())));
    out->init(ctx);
    return out;
  }
  // A name outside the cache path is handed on as it stands.
  return std::make_shared<QvoPath>(fileName);
}

int32_t QvfsxExportUtil::fileletTypeToQvoFileType(QvfsxFileletType type) {
  switch (type) {
    case QvfsxFileletType::Directory: return QVO_FILE_TYPE_DIRECTORY;
    case QvfsxFileletType::File: return QVO_FILE_TYPE_FILE;
    case QvfsxFileletType::Symlink: return QVO_FILE_TYPE_SYMLINK;
    case QvfsxFileletType::MountPoint: return QVO_FILE_TYPE_MOUNT_POINT;
    default: return QVO_FILE_TYPE_NOT_SET;
  }
}

std::shared_ptr<QvoFilePermission> QvfsxExportUtil::permissionToQvoPermission(int16_t mode) {
  return std::make_shared<QvoFilePermission>(mode);
}

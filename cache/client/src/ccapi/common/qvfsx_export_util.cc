#include "ccapi/common/qvfsx_export_util.h"

#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "core/qvo_storage_blocks.h"
#include "core/qvo_str_util.h"

namespace {

// Every field but the path, the link path and the permission.
void fillFields(QvoFileStatus& status, QvfsxInodeStatusProto& inode) {
  status.type = QvfsxExportUtil::fileletTypeToQvoFileType(inode.getFileType());
  status.fileId = inode.getFileId();
  status.parentId = inode.getParentId();
  status.length = inode.getFileSize();
  status.owner = inode.getOwner();
  status.group = inode.getOwnerGroup();
  status.mtime = inode.getMtime();
  status.atime = inode.getAtime();
  status.etag = inode.getEtag();
  // The SDK record has no cache-status field: the cache temperature travels as its storage state.
  status.fsState = static_cast<int32_t>(inode.getFileState());
  status.storageState = static_cast<int32_t>(inode.getCacheStatus());
  status.blockSize = inode.getBlockSize();
}

// The link text of a record. A link made through the cache names its target by a whole URL (the
// converted target the client sent): its path part is the link text, so that the scheme and
// authority stand once.
QvfsxExportUtil::StrPtr linkTextOf(const std::shared_ptr<QvoHandleCtx>& ctx, QvfsxExportUtil::StrPtr target) {
  if (target != nullptr && target->find("://") != std::string::npos) {
    auto whole = std::make_shared<QvoPath>(target);
    whole->init(ctx);
    if (whole->isValid() && whole->getPath() != nullptr) return whole->getPath();
  }
  return target;
}

bool startsWith(const QvfsxExportUtil::StrPtr& name, const QvfsxExportUtil::StrPtr& prefix) {
  return name && prefix && name->compare(0, prefix->size(), *prefix) == 0;
}

}  // namespace

std::shared_ptr<QvoFileStatus> QvfsxExportUtil::inodeToQvoFileStatus(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsxInodeStatusProto>& inode,
    const StrPtr& path, const StrPtr& cachePath) {
  if (!inode) return nullptr;
  auto status = std::make_shared<QvoFileStatus>();
  fillFields(*status, *inode);
  status->path = convertFileName(ctx, inode->getFileName(), path, cachePath);

  // Every record gets a link path: the status path's scheme and authority with the link text.
  auto link = std::make_shared<QvoPath>(status->path->toString());
  link->init(ctx);
  link->setPath(linkTextOf(ctx, inode->getSymLink()));
  status->symlink = std::move(link);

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
  if (startsWith(fileName, cachePath)) {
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

// Statuses refer to paths and texts, paths to texts, texts to nothing: no block keeps itself alive.
struct QvfsxListingExport::Impl {
  struct EntryTexts {
    explicit EntryTexts(int16_t mode) : permission(mode) {}
    QvoPathTexts path;
    QvoFilePermission permission;
  };

  StrPtr path;
  StrPtr cachePath;
  bool same = false;  // the two paths are equal: names are taken as they stand
  QvoStorageBlocks<EntryTexts> texts;
  QvoStorageBlocks<QvoPath> paths;
  QvoStorageBlocks<QvoFileStatus> statuses;
  // The last parsed path, whose parts the next one shares where they are equal.
  std::shared_ptr<QvoPath> sibling;
  // The link path of an entry without a link target (what setPath makes of an absent one).
  const StrPtr root = std::make_shared<std::string>("/");

  void parse(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoPath>& p) {
    if (sibling) {
      p->initLike(ctx, *sibling);
    } else {
      p->init(ctx);
    }
    sibling = p;
  }
};

QvfsxListingExport::QvfsxListingExport(StrPtr path, StrPtr cachePath) : _impl(std::make_unique<Impl>()) {
  _impl->same = QvoStrUtil::equals(cachePath, path);
  _impl->path = std::move(path);
  _impl->cachePath = std::move(cachePath);
}

QvfsxListingExport::~QvfsxListingExport() = default;

std::shared_ptr<QvoFileStatus> QvfsxListingExport::toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                   QvfsxInodeStatusProto& inode) {
  Impl& im = *_impl;
  std::shared_ptr<Impl::EntryTexts> t = im.texts.emplace(inode.getPermission());
  std::shared_ptr<QvoFileStatus> status = im.statuses.emplace();
  fillFields(*status, inode);

  // The name as convertFileName maps it.
  const StrPtr& name = inode.getFileName();
  std::shared_ptr<QvoPath> path;
  const std::string* parsed = nullptr;  // the text parsed
  if (im.same) {
    path = im.paths.emplace(name, std::shared_ptr<QvoPathTexts>(t, &t->path));
    im.parse(ctx, path);
    parsed = name ? name.get() : &t->path.text;
  } else if (startsWith(name, im.cachePath)) {
    std::string& text = t->path.text;
    const std::size_t skip = im.cachePath->size();
    text.reserve((im.path ? im.path->size() : 0) + name->size() - skip);
    if (im.path) text.append(*im.path);
    text.append(*name, skip, std::string::npos);
    path = im.paths.emplace(std::shared_ptr<QvoPathTexts>(t, &t->path));
    im.parse(ctx, path);
    parsed = &text;
  } else {
    path = std::make_shared<QvoPath>(name);
  }

  // The link path: the status path's text form parsed again, with the link target as its path.
  // A valid path without a query (which the text form leaves out) parses again into the parts it
  // has: a copy of it is that path.
  std::shared_ptr<QvoPath> link;
  if (parsed != nullptr && path->isValid() && parsed->find('?') == std::string::npos) {
    link = im.paths.emplace(*path);
  } else {
    link = std::make_shared<QvoPath>(path->toString());
    link->init(ctx);
  }
  const StrPtr target = linkTextOf(ctx, inode.getSymLink());
  link->setPath(target && !target->empty() ? target : im.root);

  status->path = std::move(path);
  status->symlink = std::move(link);
  QvoFilePermission* permission = &t->permission;
  status->permission = std::shared_ptr<QvoFilePermission>(std::move(t), permission);
  return status;
}

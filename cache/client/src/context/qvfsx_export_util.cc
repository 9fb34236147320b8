#include "context/qvfsx_export_util.h"

#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "core/qvo_storage_blocks.h"
#include "core/qvo_str_util.h"
#include "fbs/qvfsx_records_generated.h"
#include "proto/qvfsx_fb_wrapper.h"

namespace {

// Every field but the texts, the path, the link path and the permission.
void fillScalars(QvoFileStatus& status, const QvfsxListingExport::Inode& inode) {
  status.type = QvfsxExportUtil::fileletTypeToQvoFileType(inode.fileType);
  status.length = inode.fileSize;
  status.mtime = inode.mtime;
  status.atime = inode.atime;
  // The SDK record has no cache-status field: the cache temperature travels as its storage state.
  status.fsState = static_cast<int32_t>(inode.fileState);
  status.storageState = static_cast<int32_t>(inode.cacheStatus);
  status.blockSize = inode.blockSize;
}

std::optional<std::string_view> viewOf(const QvfsxExportUtil::StrPtr& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

std::optional<std::string_view> viewOf(const flatbuffers::String* s) {
  return s ? std::optional<std::string_view>(std::string_view(s->c_str(), s->size())) : std::nullopt;
}

// The fields of a wrapper, its texts viewed where the wrapper keeps them.
QvfsxListingExport::Inode fieldsOf(QvfsxInodeStatusProto& inode) {
  QvfsxListingExport::Inode out;
  out.fileType = inode.getFileType();
  out.fileSize = inode.getFileSize();
  out.blockSize = inode.getBlockSize();
  out.permission = inode.getPermission();
  out.mtime = inode.getMtime();
  out.atime = inode.getAtime();
  out.fileState = inode.getFileState();
  out.cacheStatus = inode.getCacheStatus();
  out.fileName = viewOf(inode.getFileName());
  out.symLink = viewOf(inode.getSymLink());
  out.fileId = viewOf(inode.getFileId());
  out.parentId = viewOf(inode.getParentId());
  out.owner = viewOf(inode.getOwner());
  out.ownerGroup = viewOf(inode.getOwnerGroup());
  out.etag = viewOf(inode.getEtag());
  return out;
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

// The text form of a valid path parsed from `text` parses again into the parts it has (a copy of
// the path is then that parse) when the text has no query (which the text form leaves out) and
// begins with the path's scheme and "://"; so does every text that begins with such a text and has
// no query after it. (Text that puts user information ahead of its scheme need not: "u@s@t://h" is
// scheme "s@t", and its text form "s@t://u@h" the scheme "t".)
bool linkCopies(const std::string& text, const QvoPath& path) {
  const auto scheme = path.getScheme();
  return text.find('?') == std::string::npos && scheme != nullptr && text.size() >= scheme->size() + 3 &&
         text.compare(0, scheme->size(), *scheme) == 0 && text.compare(scheme->size(), 3, "://") == 0;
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
  fillScalars(*status, fieldsOf(*inode));
  status->fileId = inode->getFileId();
  status->parentId = inode->getParentId();
  status->owner = inode->getOwner();
  status->group = inode->getOwnerGroup();
  status->etag = inode->getEtag();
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
  // A text of the previous entry, which the next one shares when equal.
  struct Shared {
    StrPtr last;
    StrPtr take(const std::optional<std::string_view>& text, QvoStorageBlocks<std::string>& strings) {
      if (!text) return nullptr;
      if (last == nullptr || *last != *text) last = strings.emplace(*text);
      return last;
    }
  };

  StrPtr path;
  StrPtr cachePath;
  bool same = false;  // the two paths are equal: names are taken as they stand
  QvoStorageBlocks<EntryTexts> texts;
  QvoStorageBlocks<std::string> strings;  // the texts an entry has beside its path's
  QvoStorageBlocks<QvoPath> paths;
  QvoStorageBlocks<QvoFileStatus> statuses;
  Shared fileId;
  Shared parentId;
  Shared owner;
  Shared group;
  Shared etag;
  // The asked path parsed: the names under it take its parts without a scan of their own.
  std::shared_ptr<QvoPath> dir;
  bool dirLinkCopies = false;  // linkCopies holds for the asked path's text
  // The last path parsed in full, whose parts the next such one shares where they are equal.
  std::shared_ptr<QvoPath> sibling;
  // The link path of an entry without a link target (what setPath makes of an absent one).
  const StrPtr root = std::make_shared<std::string>("/");

  void parse(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoPath>& p) {
    if (dir && p->initUnder(ctx, *dir)) return;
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
  if (path) {
    _impl->dir = std::make_shared<QvoPath>(path);
    _impl->dir->init(nullptr);
    _impl->dirLinkCopies = linkCopies(*path, *_impl->dir);
  }
  _impl->path = std::move(path);
  _impl->cachePath = std::move(cachePath);
}

QvfsxListingExport::~QvfsxListingExport() = default;

std::shared_ptr<QvoFileStatus> QvfsxListingExport::toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                   QvfsxInodeStatusProto& inode) {
  return toQvoFileStatus(ctx, fieldsOf(inode));
}

std::shared_ptr<QvoFileStatus> QvfsxListingExport::toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                   const Inode& inode) {
  Impl& im = *_impl;
  std::shared_ptr<Impl::EntryTexts> t = im.texts.emplace(inode.permission);
  std::shared_ptr<QvoFileStatus> status = im.statuses.emplace();
  fillScalars(*status, inode);
  status->fileId = im.fileId.take(inode.fileId, im.strings);
  status->parentId = im.parentId.take(inode.parentId, im.strings);
  status->owner = im.owner.take(inode.owner, im.strings);
  status->group = im.group.take(inode.ownerGroup, im.strings);
  status->etag = im.etag.take(inode.etag, im.strings);

  // The name as convertFileName maps it.
  const auto& name = inode.fileName;
  std::shared_ptr<QvoPath> path;
  bool copiesLink = false;  // the link path is a copy of the path (see below)
  const bool mapped =
      !im.same && name && im.cachePath && name->compare(0, im.cachePath->size(), *im.cachePath) == 0;
  if (im.same || mapped) {
    path = im.paths.emplace(std::shared_ptr<QvoPathTexts>(t, &t->path));
    // The mapped name is the asked path followed by `rest`.
    std::optional<std::string_view> rest;
    if (mapped) {
      rest = name->substr(im.cachePath->size());
    } else if (name && im.path && name->compare(0, im.path->size(), *im.path) == 0) {
      rest = name->substr(im.path->size());
    }
    if (rest && im.dir && path->initBelow(*im.dir, *rest)) {
      // The text, never made, begins with the asked path's.
      copiesLink = path->isValid() && im.dirLinkCopies && rest->find('?') == std::string_view::npos;
    } else {
      std::string& text = t->path.text;
      if (im.same) {
        if (name) text.assign(*name);
      } else {
        text.reserve((im.path ? im.path->size() : 0) + rest->size());
        if (im.path) text.append(*im.path);
        text.append(*rest);
      }
      im.parse(ctx, path);
      copiesLink = path->isValid() && linkCopies(text, *path);
    }
  } else {
    path = std::make_shared<QvoPath>(name ? std::make_shared<std::string>(*name) : nullptr);
  }

  // The link path: the status path's text form parsed again, with the link target as its path.
  std::shared_ptr<QvoPath> link;
  if (copiesLink) {
    link = im.paths.emplace(*path);
  } else {
    link = std::make_shared<QvoPath>(path->toString());
    link->init(ctx);
  }
  // An empty target and none make the same link path.
  const StrPtr target =
      linkTextOf(ctx, inode.symLink && !inode.symLink->empty() ? im.strings.emplace(*inode.symLink) : nullptr);
  link->setPath(target && !target->empty() ? target : im.root);

  status->path = std::move(path);
  status->symlink = std::move(link);
  QvoFilePermission* permission = &t->permission;
  status->permission = std::shared_ptr<QvoFilePermission>(std::move(t), permission);
  return status;
}

QvfsxListingExport::Inodes::Inodes(QvfsxFileletStatusListProto& list, Source source)
    : _bytes(list.encode()), _verify(source == Source::kPeer) {
  // The bytes a decoded list verified (or the ones it was built into, when it changed since).
  if (_bytes == nullptr || _bytes->empty()) return;
  const auto* files = flatbuffers::GetRoot<qvfsx::fb::QvfsxFileletStatusList>(_bytes->data())->files();
  if (files == nullptr) return;
  _files = files;
  _size = files->size();
}

bool QvfsxListingExport::Inodes::read(std::size_t i, Inode& out) const {
  using Files = flatbuffers::Vector<flatbuffers::Offset<qvfsx::fb::QvfsxFileletStatus>>;
  if (i >= _size) return false;
  const flatbuffers::String* data = static_cast<const Files*>(_files)->Get(static_cast<flatbuffers::uoffset_t>(i))->inode();
  if (data == nullptr || data->size() == 0) return false;
  const auto* at = reinterpret_cast<const uint8_t*>(data->data());
  if (_verify) {
    // As the wrapper verifies a nested table.
    flatbuffers::Verifier verifier(at, data->size(), QvfsxFbWrapper::kMaxDepth,
                                   QvfsxFbWrapper::maxTablesFor(data->size()), true);
    if (!verifier.VerifyBuffer<qvfsx::fb::QvfsxInodeStatus>(nullptr)) return false;
  }
  const auto* t = flatbuffers::GetRoot<qvfsx::fb::QvfsxInodeStatus>(at);
  out.fileType = static_cast<QvfsxFileletType>(t->fileType());
  out.fileSize = t->fileSize();
  out.blockSize = t->blockSize();
  out.permission = t->permission();
  out.mtime = t->mtime();
  out.atime = t->atime();
  out.fileState = static_cast<QvfsxFileState>(t->fileState());
  out.cacheStatus = static_cast<QvfsxCacheStatus>(t->cacheStatus());
  out.fileName = viewOf(t->fileName());
  out.symLink = viewOf(t->symLink());
  out.fileId = viewOf(t->fileId());
  out.parentId = viewOf(t->parentId());
  out.owner = viewOf(t->owner());
  out.ownerGroup = viewOf(t->ownerGroup());
  out.etag = viewOf(t->etag());
  return true;
}

// Metadata group of the volume store (family 1): file status and directory listing ask the
// catalog service; every other operation is refused with 4001 and no call.
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"

class MarskListVolumeFilesInnerResponse;
class MarskListVolumeFilesBatchInnerResponse;

class MarskVolumeMetaOperation : public QvoMetaOperation {
 public:
  MarskVolumeMetaOperation() = default;
  ~MarskVolumeMetaOperation() override = default;

#define MARSK_META_FACTORY(lower, Upper)                                                \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
#define MARSK_META_REFUSED(OP)                                                                               \
  OP(mkdir, Mkdir, "mkdir") OP(remove, Remove, "remove") OP(rename, Rename, "rename")                        \
  OP(getContentSummary, GetContentSummary, "get content summary") OP(setOwner, SetOwner, "set owner")        \
  OP(setPermission, SetPermission, "set permission") OP(setTimes, SetTimes, "set times")                     \
  OP(truncate, Truncate, "truncate") OP(concat, Concat, "concat")                                            \
  OP(getFileChecksum, GetFileChecksum, "get file checksum")                                                  \
  OP(getServerDefaults, GetServerDefaults, "get server defaults") OP(recoverLease, RecoverLease, "recover lease") \
  OP(isFileClosed, IsFileClosed, "is file closed") OP(createSnapshot, CreateSnapshot, "create snapshot")    \
  OP(deleteSnapshot, DeleteSnapshot, "delete snapshot") OP(renameSnapshot, RenameSnapshot, "rename snapshot") \
  OP(snapshotDiff, SnapshotDiff, "snapshot diff") OP(allowSnapshot, AllowSnapshot, "allow snapshot")        \
  OP(disallowSnapshot, DisallowSnapshot, "disallow snapshot") OP(setMeta, SetMeta, "set meta")              \
  OP(setAcl, SetAcl, "set acl") OP(removeAcl, RemoveAcl, "remove acl")                                       \
  OP(getAclStatus, GetAclStatus, "get acl status") OP(removeAclEntries, RemoveAclEntries, "remove acl entries") \
  OP(modifyAclEntries, ModifyAclEntries, "modify acl entries") OP(setXAttr, SetXAttr, "set xattr")          \
  OP(removeXAttr, RemoveXAttr, "remove xattr") OP(getXAttrs, GetXAttrs, "get xattrs")                        \
  OP(listXAttrs, ListXAttrs, "list xattrs") OP(createSymlink, CreateSymlink, "create symlink")              \
  OP(getLinkTarget, GetLinkTarget, "link target") OP(getFileLinkStatus, GetFileLinkStatus, "get file link status") \
  OP(mknod, Mknod, "mknod") OP(fallocate, Fallocate, "fallocate") OP(setLock, SetLock, "set lock")          \
  OP(getLock, GetLock, "get lock") OP(archive, Archive, "archive") OP(unarchive, Unarchive, "unarchive")     \
  OP(restore, Restore, "restore") OP(putTagging, PutTagging, "put tagging")                                  \
  OP(setStoragePolicy, SetStoragePolicy, "set storage policy")                                               \
  OP(unsetStoragePolicy, UnsetStoragePolicy, "unset storage policy")                                         \
  OP(getStoragePolicy, GetStoragePolicy, "get storage policy")                                               \
  OP(getLocalStoragePolicy, GetLocalStoragePolicy, "get local storage policy")                               \
  OP(checkStoragePolicy, CheckStoragePolicy, "check storage policy")
#define MARSK_META_DECLARE_REFUSED(lower, Upper, text) MARSK_META_FACTORY(lower, Upper)
  MARSK_META_FACTORY(getFileStatus, GetFileStatus)
  MARSK_META_FACTORY(listDir, ListDir)
  MARSK_META_REFUSED(MARSK_META_DECLARE_REFUSED)
#undef MARSK_META_DECLARE_REFUSED
#undef MARSK_META_FACTORY
};

// Asks GetVolumeFileInfo for one path. A missing path, or a reply without a file record, is 3001.
class MarskVolumeGetFileStatusCall : public QvoGetFileStatusCall {
 public:
  using QvoGetFileStatusCall::QvoGetFileStatusCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Lists one directory: all at once (ListVolumeFiles), or one page per call (ListVolumeFilesBatch)
// when "QVO_LIST_OPTS_IS_ITERATIVE" (or the options' iterative flag) asks for it.
class MarskVolumeListDirCall : public QvoListDirCall {
 public:
  using QvoListDirCall::QvoListDirCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void convertToListResult(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                           const std::shared_ptr<MarskListVolumeFilesInnerResponse>& reply);
  void convertToListBatchResult(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                const std::shared_ptr<MarskListVolumeFilesBatchInnerResponse>& reply);
};

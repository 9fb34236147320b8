// Metadata operation group of the local store: the calls it offers, and a 4001 refusal
// "local store not support <operation> yet" for every other operation.
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"

class LocalMetaOperation : public QvoMetaOperation {
 public:
  LocalMetaOperation() = default;
  ~LocalMetaOperation() override = default;

#define LOCAL_META_CALL_FACTORY(lower, Upper)                                                 \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;

  // Offered.
  LOCAL_META_CALL_FACTORY(getFileStatus, GetFileStatus)
  LOCAL_META_CALL_FACTORY(listDir, ListDir)
  LOCAL_META_CALL_FACTORY(getContentSummary, GetContentSummary)
  LOCAL_META_CALL_FACTORY(mkdir, Mkdir)
  LOCAL_META_CALL_FACTORY(mknod, Mknod)
  LOCAL_META_CALL_FACTORY(remove, Remove)
  LOCAL_META_CALL_FACTORY(rename, Rename)
  LOCAL_META_CALL_FACTORY(setOwner, SetOwner)
  LOCAL_META_CALL_FACTORY(setPermission, SetPermission)
  LOCAL_META_CALL_FACTORY(setTimes, SetTimes)
  LOCAL_META_CALL_FACTORY(truncate, Truncate)
  LOCAL_META_CALL_FACTORY(fallocate, Fallocate)

  // Refused.
  LOCAL_META_CALL_FACTORY(concat, Concat)
  LOCAL_META_CALL_FACTORY(getFileChecksum, GetFileChecksum)
  LOCAL_META_CALL_FACTORY(getServerDefaults, GetServerDefaults)
  LOCAL_META_CALL_FACTORY(recoverLease, RecoverLease)
  LOCAL_META_CALL_FACTORY(isFileClosed, IsFileClosed)
  LOCAL_META_CALL_FACTORY(createSnapshot, CreateSnapshot)
  LOCAL_META_CALL_FACTORY(deleteSnapshot, DeleteSnapshot)
  LOCAL_META_CALL_FACTORY(renameSnapshot, RenameSnapshot)
  LOCAL_META_CALL_FACTORY(snapshotDiff, SnapshotDiff)
  LOCAL_META_CALL_FACTORY(allowSnapshot, AllowSnapshot)
  LOCAL_META_CALL_FACTORY(disallowSnapshot, DisallowSnapshot)
  LOCAL_META_CALL_FACTORY(setMeta, SetMeta)
  LOCAL_META_CALL_FACTORY(setAcl, SetAcl)
  LOCAL_META_CALL_FACTORY(removeAcl, RemoveAcl)
  LOCAL_META_CALL_FACTORY(getAclStatus, GetAclStatus)
  LOCAL_META_CALL_FACTORY(removeAclEntries, RemoveAclEntries)
  LOCAL_META_CALL_FACTORY(modifyAclEntries, ModifyAclEntries)
  LOCAL_META_CALL_FACTORY(setXAttr, SetXAttr)
  LOCAL_META_CALL_FACTORY(removeXAttr, RemoveXAttr)
  LOCAL_META_CALL_FACTORY(getXAttrs, GetXAttrs)
  LOCAL_META_CALL_FACTORY(listXAttrs, ListXAttrs)
  LOCAL_META_CALL_FACTORY(createSymlink, CreateSymlink)
  LOCAL_META_CALL_FACTORY(getLinkTarget, GetLinkTarget)
  LOCAL_META_CALL_FACTORY(getFileLinkStatus, GetFileLinkStatus)
  LOCAL_META_CALL_FACTORY(setLock, SetLock)
  LOCAL_META_CALL_FACTORY(getLock, GetLock)
  LOCAL_META_CALL_FACTORY(archive, Archive)
  LOCAL_META_CALL_FACTORY(unarchive, Unarchive)
  LOCAL_META_CALL_FACTORY(restore, Restore)
  LOCAL_META_CALL_FACTORY(putTagging, PutTagging)
  LOCAL_META_CALL_FACTORY(setStoragePolicy, SetStoragePolicy)
  LOCAL_META_CALL_FACTORY(unsetStoragePolicy, UnsetStoragePolicy)
  LOCAL_META_CALL_FACTORY(getStoragePolicy, GetStoragePolicy)
  LOCAL_META_CALL_FACTORY(getLocalStoragePolicy, GetLocalStoragePolicy)
  LOCAL_META_CALL_FACTORY(checkStoragePolicy, CheckStoragePolicy)

#undef LOCAL_META_CALL_FACTORY
};

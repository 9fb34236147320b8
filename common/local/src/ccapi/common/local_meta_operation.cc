#include "ccapi/common/local_meta_operation.h"

#include "ccapi/io/local_fallocate_call.h"
#include "ccapi/io/local_truncate_call.h"
#include "ccapi/meta/local_get_content_summary_call.h"
#include "ccapi/meta/local_get_file_status_call.h"
#include "ccapi/meta/local_list_dir_call.h"
#include "ccapi/meta/local_mkdir_call.h"
#include "ccapi/meta/local_mknod_call.h"
#include "ccapi/meta/local_remove_call.h"
#include "ccapi/meta/local_rename_call.h"
#include "ccapi/meta/local_set_owner_call.h"
#include "ccapi/meta/local_set_permission_call.h"
#include "ccapi/meta/local_set_times_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define LOCAL_META_MAKE(lower, Upper)                                                                     \
  std::shared_ptr<Qvo##Upper##Call> LocalMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,   \
                                                                    std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Local##Upper##Call>(std::move(options));                                      \
  }

LOCAL_META_MAKE(getFileStatus, GetFileStatus)
LOCAL_META_MAKE(listDir, ListDir)
LOCAL_META_MAKE(getContentSummary, GetContentSummary)
LOCAL_META_MAKE(mkdir, Mkdir)
LOCAL_META_MAKE(mknod, Mknod)
LOCAL_META_MAKE(remove, Remove)
LOCAL_META_MAKE(rename, Rename)
LOCAL_META_MAKE(setOwner, SetOwner)
LOCAL_META_MAKE(setPermission, SetPermission)
LOCAL_META_MAKE(setTimes, SetTimes)
LOCAL_META_MAKE(truncate, Truncate)
LOCAL_META_MAKE(fallocate, Fallocate)
#undef LOCAL_META_MAKE

#define LOCAL_META_REFUSE(lower, Upper, words)                                                            \
  std::shared_ptr<Qvo##Upper##Call> LocalMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                    std::shared_ptr<Qvo##Upper##Options>) { \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "local store not support " words " yet"); \
    return nullptr;                                                                                       \
  }

LOCAL_META_REFUSE(concat, Concat, "concat")
LOCAL_META_REFUSE(getFileChecksum, GetFileChecksum, "get file checksum")
LOCAL_META_REFUSE(getServerDefaults, GetServerDefaults, "get server defaults")
LOCAL_META_REFUSE(recoverLease, RecoverLease, "recover lease")
LOCAL_META_REFUSE(isFileClosed, IsFileClosed, "is file closed")
LOCAL_META_REFUSE(createSnapshot, CreateSnapshot, "create snapshot")
LOCAL_META_REFUSE(deleteSnapshot, DeleteSnapshot, "delete snapshot")
LOCAL_META_REFUSE(renameSnapshot, RenameSnapshot, "rename snapshot")
LOCAL_META_REFUSE(snapshotDiff, SnapshotDiff, "snapshot diff")
LOCAL_META_REFUSE(allowSnapshot, AllowSnapshot, "allow snapshot")
LOCAL_META_REFUSE(disallowSnapshot, DisallowSnapshot, "disallow snapshot")
LOCAL_META_REFUSE(setMeta, SetMeta, "set meta")
LOCAL_META_REFUSE(setAcl, SetAcl, "set acl")
LOCAL_META_REFUSE(removeAcl, RemoveAcl, "remove acl")
LOCAL_META_REFUSE(getAclStatus, GetAclStatus, "get acl status")
LOCAL_META_REFUSE(removeAclEntries, RemoveAclEntries, "remove acl entries")
LOCAL_META_REFUSE(modifyAclEntries, ModifyAclEntries, "modify acl entries")
LOCAL_META_REFUSE(setXAttr, SetXAttr, "set xattr")
LOCAL_META_REFUSE(removeXAttr, RemoveXAttr, "remove xattr")
LOCAL_META_REFUSE(getXAttrs, GetXAttrs, "get xattrs")
LOCAL_META_REFUSE(listXAttrs, ListXAttrs, "list xattrs")
LOCAL_META_REFUSE(createSymlink, CreateSymlink, "create symlink")
LOCAL_META_REFUSE(getLinkTarget, GetLinkTarget, "link target")
LOCAL_META_REFUSE(getFileLinkStatus, GetFileLinkStatus, "get file link status")
LOCAL_META_REFUSE(setLock, SetLock, "set lock")
LOCAL_META_REFUSE(getLock, GetLock, "get lock")
LOCAL_META_REFUSE(archive, Archive, "archive")
LOCAL_META_REFUSE(unarchive, Unarchive, "unarchive")
LOCAL_META_REFUSE(restore, Restore, "restore")
LOCAL_META_REFUSE(putTagging, PutTagging, "put tagging")
LOCAL_META_REFUSE(setStoragePolicy, SetStoragePolicy, "set storage policy")
LOCAL_META_REFUSE(unsetStoragePolicy, UnsetStoragePolicy, "unset storage policy")
LOCAL_META_REFUSE(getStoragePolicy, GetStoragePolicy, "get storage policy")
LOCAL_META_REFUSE(getLocalStoragePolicy, GetLocalStoragePolicy, "get local storage policy")
LOCAL_META_REFUSE(checkStoragePolicy, CheckStoragePolicy, "check storage policy")
#undef LOCAL_META_REFUSE

#include "ccapi/meta/qvfs_meta_operation.h"

#include <string>
#include <type_traits>

#include "ccapi/meta/qvfs_allow_snapshot_call.h"
#include "ccapi/meta/qvfs_archive_call.h"
#include "ccapi/meta/qvfs_check_storage_policy_call.h"
#include "ccapi/meta/qvfs_concat_call.h"
#include "ccapi/meta/qvfs_create_snapshot_call.h"
#include "ccapi/meta/qvfs_create_symlink_call.h"
#include "ccapi/meta/qvfs_delete_snapshot_call.h"
#include "ccapi/meta/qvfs_disallow_snapshot_call.h"
#include "ccapi/meta/qvfs_fallocate_call.h"
#include "ccapi/meta/qvfs_get_acl_status_call.h"
#include "ccapi/meta/qvfs_get_batch_job_result_call.h"
#include "ccapi/meta/qvfs_get_content_summary_batch_call.h"
#include "ccapi/meta/qvfs_get_content_summary_call.h"
#include "ccapi/meta/qvfs_get_file_checksum_call.h"
#include "ccapi/meta/qvfs_get_file_link_status_call.h"
#include "ccapi/meta/qvfs_get_file_status_batch_call.h"
#include "ccapi/meta/qvfs_get_file_status_call.h"
#include "ccapi/meta/qvfs_get_link_target_call.h"
#include "ccapi/meta/qvfs_get_listing_corrupt_file_blocks_call.h"
#include "ccapi/meta/qvfs_get_local_storage_policy_call.h"
#include "ccapi/meta/qvfs_get_lock_call.h"
#include "ccapi/meta/qvfs_get_server_defaults_call.h"
#include "ccapi/meta/qvfs_get_storage_policy_call.h"
#include "ccapi/meta/qvfs_get_xattrs_call.h"
#include "ccapi/meta/qvfs_is_file_closed_call.h"
#include "ccapi/meta/qvfs_list_access_policy_call.h"
#include "ccapi/meta/qvfs_list_dir_batch_call.h"
#include "ccapi/meta/qvfs_list_dir_call.h"
#include "ccapi/meta/qvfs_list_xattrs_call.h"
#include "ccapi/meta/qvfs_mkdir_call.h"
#include "ccapi/meta/qvfs_mknod_call.h"
#include "ccapi/meta/qvfs_modify_acl_entries_call.h"
#include "ccapi/meta/qvfs_recover_lease_call.h"
#include "ccapi/meta/qvfs_remove_acl_call.h"
#include "ccapi/meta/qvfs_remove_acl_entries_call.h"
#include "ccapi/meta/qvfs_remove_batch_call.h"
#include "ccapi/meta/qvfs_remove_call.h"
#include "ccapi/meta/qvfs_remove_xattr_call.h"
#include "ccapi/meta/qvfs_rename_batch_call.h"
#include "ccapi/meta/qvfs_rename_call.h"
#include "ccapi/meta/qvfs_rename_snapshot_call.h"
#include "ccapi/meta/qvfs_restore_call.h"
#include "ccapi/meta/qvfs_set_acl_call.h"
#include "ccapi/meta/qvfs_set_lock_call.h"
#include "ccapi/meta/qvfs_set_meta_call.h"
#include "ccapi/meta/qvfs_set_owner_call.h"
#include "ccapi/meta/qvfs_set_permission_call.h"
#include "ccapi/meta/qvfs_set_root_policy_call.h"
#include "ccapi/meta/qvfs_set_storage_policy_call.h"
#include "ccapi/meta/qvfs_set_times_call.h"
#include "ccapi/meta/qvfs_set_xattr_call.h"
#include "ccapi/meta/qvfs_snapshot_diff_call.h"
#include "ccapi/meta/qvfs_truncate_call.h"
#include "ccapi/meta/qvfs_unarchive_call.h"
#include "ccapi/meta/qvfs_unset_root_policy_call.h"
#include "ccapi/meta/qvfs_unset_storage_policy_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

// The store's front-end call class of a core call class; void where the store offers none yet.
template <typename CoreCall>
struct QvfsMetaCallOf {
  using type = void;
};
template <>
struct QvfsMetaCallOf<QvoGetFileStatusCall> {
  using type = QvfsGetFileStatusCall;
};
template <>
struct QvfsMetaCallOf<QvoMkdirCall> {
  using type = QvfsMkdirCall;
};
template <>
struct QvfsMetaCallOf<QvoRemoveCall> {
  using type = QvfsRemoveCall;
};
template <>
struct QvfsMetaCallOf<QvoRenameCall> {
  using type = QvfsRenameCall;
};
#define QVFS_META_CALL_OF(Upper)         \
  template <>                            \
  struct QvfsMetaCallOf<Qvo##Upper##Call> { \
    using type = Qvfs##Upper##Call;      \
  };
QVFS_META_CALL_OF(AllowSnapshot)
QVFS_META_CALL_OF(DisallowSnapshot)
QVFS_META_CALL_OF(CreateSnapshot)
QVFS_META_CALL_OF(DeleteSnapshot)
QVFS_META_CALL_OF(GetStoragePolicy)
QVFS_META_CALL_OF(GetLocalStoragePolicy)
QVFS_META_CALL_OF(CheckStoragePolicy)
QVFS_META_CALL_OF(GetAclStatus)
QVFS_META_CALL_OF(ModifyAclEntries)
QVFS_META_CALL_OF(RemoveAcl)
QVFS_META_CALL_OF(GetXAttrs)
QVFS_META_CALL_OF(ListXAttrs)
QVFS_META_CALL_OF(GetLock)
QVFS_META_CALL_OF(Archive)
QVFS_META_CALL_OF(ListAccessPolicy)
QVFS_META_CALL_OF(GetFileStatusBatch)
QVFS_META_CALL_OF(ListDirBatch)
QVFS_META_CALL_OF(GetContentSummaryBatch)
QVFS_META_CALL_OF(GetBatchJobResult)
QVFS_META_CALL_OF(ListDir)
QVFS_META_CALL_OF(GetContentSummary)
QVFS_META_CALL_OF(GetFileChecksum)
QVFS_META_CALL_OF(SetOwner)
QVFS_META_CALL_OF(SetPermission)
QVFS_META_CALL_OF(SetTimes)
QVFS_META_CALL_OF(Mknod)
QVFS_META_CALL_OF(Truncate)
QVFS_META_CALL_OF(Concat)
QVFS_META_CALL_OF(RecoverLease)
QVFS_META_CALL_OF(Fallocate)
QVFS_META_CALL_OF(CreateSymlink)
QVFS_META_CALL_OF(GetLinkTarget)
QVFS_META_CALL_OF(GetFileLinkStatus)
QVFS_META_CALL_OF(GetServerDefaults)
QVFS_META_CALL_OF(IsFileClosed)
QVFS_META_CALL_OF(GetListingCorruptFileBlocks)
QVFS_META_CALL_OF(RemoveAclEntries)
QVFS_META_CALL_OF(SetAcl)
QVFS_META_CALL_OF(RemoveXAttr)
QVFS_META_CALL_OF(SetXAttr)
QVFS_META_CALL_OF(RenameSnapshot)
QVFS_META_CALL_OF(SnapshotDiff)
QVFS_META_CALL_OF(SetLock)
QVFS_META_CALL_OF(SetMeta)
QVFS_META_CALL_OF(Restore)
QVFS_META_CALL_OF(Unarchive)
QVFS_META_CALL_OF(RemoveBatch)
QVFS_META_CALL_OF(RenameBatch)
QVFS_META_CALL_OF(SetRootPolicy)
QVFS_META_CALL_OF(UnsetRootPolicy)
QVFS_META_CALL_OF(SetStoragePolicy)
QVFS_META_CALL_OF(UnsetStoragePolicy)
#undef QVFS_META_CALL_OF

// A new front-end call on the options, or 4001 with a null call.
template <typename CoreCall, typename Options>
std::shared_ptr<CoreCall> makeMetaCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::shared_ptr<Options> options,
                                       const char* operation) {
  using Call = typename QvfsMetaCallOf<CoreCall>::type;
  if constexpr (std::is_void_v<Call>) {
    if (ctx != nullptr) {
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support " + std::string(operation) + " yet.");
    }
    return nullptr;
  } else {
    return std::make_shared<Call>(std::move(options));
  }
}

}  // namespace

#define QVFS_META_MAKE_PURE(lower, Upper)                                                                          \
  std::shared_ptr<Qvo##Upper##Call> QvfsMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                                   std::shared_ptr<Qvo##Upper##Options> options) { \
    return makeMetaCall<Qvo##Upper##Call>(ctx, std::move(options), #lower);                                       \
  }
#define QVFS_META_MAKE_REFUSE(lower, Upper)
#define QVFS_META_MAKE(lower, Upper, Result, getter, factory, refusal) QVFS_META_MAKE_##factory(lower, Upper)
QVO_META_OPERATIONS(QVFS_META_MAKE)
// Operations the base refuses that this store carries out.
QVFS_META_MAKE_PURE(listAccessPolicy, ListAccessPolicy)
QVFS_META_MAKE_PURE(getFileStatusBatch, GetFileStatusBatch)
QVFS_META_MAKE_PURE(listDirBatch, ListDirBatch)
QVFS_META_MAKE_PURE(getContentSummaryBatch, GetContentSummaryBatch)
QVFS_META_MAKE_PURE(getBatchJobResult, GetBatchJobResult)
QVFS_META_MAKE_PURE(getListingCorruptFileBlocks, GetListingCorruptFileBlocks)
QVFS_META_MAKE_PURE(removeBatch, RemoveBatch)
QVFS_META_MAKE_PURE(renameBatch, RenameBatch)
QVFS_META_MAKE_PURE(setRootPolicy, SetRootPolicy)
QVFS_META_MAKE_PURE(unsetRootPolicy, UnsetRootPolicy)
#undef QVFS_META_MAKE
#undef QVFS_META_MAKE_REFUSE
#undef QVFS_META_MAKE_PURE

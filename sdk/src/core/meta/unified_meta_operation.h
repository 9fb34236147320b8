// Metadata operation group (family 1) of the unified store: every metadata operation gets its
// unified call, which resolves the path, applies the permission pre-hook and dispatches to the
// back end chosen from the path; the root-policy and access-policy operations keep the refusing
// defaults of QvoMetaOperation.
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"

class UnifiedMetaOperation : public QvoMetaOperation {
 public:
  UnifiedMetaOperation() = default;
  ~UnifiedMetaOperation() override = default;

  // The options makers are QvoMetaOperation's. Each call maker builds the unified call on the
  // given record (shared, not copied); it reads neither the handle context nor the record.
  std::shared_ptr<QvoMkdirCall> mkdirCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoMkdirOptions> options) override;
  std::shared_ptr<QvoRemoveCall> removeCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRemoveOptions> options) override;
  std::shared_ptr<QvoGetFileStatusCall> getFileStatusCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetFileStatusOptions> options) override;
  std::shared_ptr<QvoListDirCall> listDirCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoListDirOptions> options) override;
  std::shared_ptr<QvoRenameCall> renameCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRenameOptions> options) override;
  std::shared_ptr<QvoGetContentSummaryCall> getContentSummaryCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetContentSummaryOptions> options) override;
  std::shared_ptr<QvoSetOwnerCall> setOwnerCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetOwnerOptions> options) override;
  std::shared_ptr<QvoSetPermissionCall> setPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetPermissionOptions> options) override;
  std::shared_ptr<QvoSetTimesCall> setTimesCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetTimesOptions> options) override;
  std::shared_ptr<QvoTruncateCall> truncateCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoTruncateOptions> options) override;
  std::shared_ptr<QvoConcatCall> concatCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoConcatOptions> options) override;
  std::shared_ptr<QvoGetFileChecksumCall> getFileChecksumCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetFileChecksumOptions> options) override;
  std::shared_ptr<QvoGetServerDefaultsCall> getServerDefaultsCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetServerDefaultsOptions> options) override;
  std::shared_ptr<QvoRecoverLeaseCall> recoverLeaseCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRecoverLeaseOptions> options) override;
  std::shared_ptr<QvoIsFileClosedCall> isFileClosedCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoIsFileClosedOptions> options) override;
  std::shared_ptr<QvoGetListingCorruptFileBlocksCall> getListingCorruptFileBlocksCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetListingCorruptFileBlocksOptions> options) override;
  std::shared_ptr<QvoCreateSnapshotCall> createSnapshotCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoCreateSnapshotOptions> options) override;
  std::shared_ptr<QvoDeleteSnapshotCall> deleteSnapshotCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoDeleteSnapshotOptions> options) override;
  std::shared_ptr<QvoRenameSnapshotCall> renameSnapshotCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRenameSnapshotOptions> options) override;
  std::shared_ptr<QvoSnapshotDiffCall> snapshotDiffCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSnapshotDiffOptions> options) override;
  std::shared_ptr<QvoAllowSnapshotCall> allowSnapshotCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoAllowSnapshotOptions> options) override;
  std::shared_ptr<QvoDisallowSnapshotCall> disallowSnapshotCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoDisallowSnapshotOptions> options) override;
  std::shared_ptr<QvoSetMetaCall> setMetaCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetMetaOptions> options) override;
  std::shared_ptr<QvoSetAclCall> setAclCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetAclOptions> options) override;
  std::shared_ptr<QvoRemoveAclCall> removeAclCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRemoveAclOptions> options) override;
  std::shared_ptr<QvoGetAclStatusCall> getAclStatusCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetAclStatusOptions> options) override;
  std::shared_ptr<QvoRemoveAclEntriesCall> removeAclEntriesCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRemoveAclEntriesOptions> options) override;
  std::shared_ptr<QvoModifyAclEntriesCall> modifyAclEntriesCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoModifyAclEntriesOptions> options) override;
  std::shared_ptr<QvoSetXAttrCall> setXAttrCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetXAttrOptions> options) override;
  std::shared_ptr<QvoRemoveXAttrCall> removeXAttrCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRemoveXAttrOptions> options) override;
  std::shared_ptr<QvoGetXAttrsCall> getXAttrsCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetXAttrsOptions> options) override;
  std::shared_ptr<QvoListXAttrsCall> listXAttrsCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoListXAttrsOptions> options) override;
  std::shared_ptr<QvoCreateSymlinkCall> createSymlinkCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoCreateSymlinkOptions> options) override;
  std::shared_ptr<QvoGetLinkTargetCall> getLinkTargetCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetLinkTargetOptions> options) override;
  std::shared_ptr<QvoGetFileLinkStatusCall> getFileLinkStatusCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetFileLinkStatusOptions> options) override;
  std::shared_ptr<QvoMknodCall> mknodCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoMknodOptions> options) override;
  std::shared_ptr<QvoFallocateCall> fallocateCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoFallocateOptions> options) override;
  std::shared_ptr<QvoSetLockCall> setLockCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetLockOptions> options) override;
  std::shared_ptr<QvoGetLockCall> getLockCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetLockOptions> options) override;
  std::shared_ptr<QvoArchiveCall> archiveCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoArchiveOptions> options) override;
  std::shared_ptr<QvoUnarchiveCall> unarchiveCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoUnarchiveOptions> options) override;
  std::shared_ptr<QvoRestoreCall> restoreCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRestoreOptions> options) override;
  std::shared_ptr<QvoPutTaggingCall> putTaggingCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoPutTaggingOptions> options) override;
  std::shared_ptr<QvoSetStoragePolicyCall> setStoragePolicyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoSetStoragePolicyOptions> options) override;
  std::shared_ptr<QvoUnsetStoragePolicyCall> unsetStoragePolicyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoUnsetStoragePolicyOptions> options) override;
  std::shared_ptr<QvoGetStoragePolicyCall> getStoragePolicyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetStoragePolicyOptions> options) override;
  std::shared_ptr<QvoGetLocalStoragePolicyCall> getLocalStoragePolicyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetLocalStoragePolicyOptions> options) override;
  std::shared_ptr<QvoCheckStoragePolicyCall> checkStoragePolicyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoCheckStoragePolicyOptions> options) override;
  std::shared_ptr<QvoRenameBatchCall> renameBatchCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRenameBatchOptions> options) override;
  std::shared_ptr<QvoRemoveBatchCall> removeBatchCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoRemoveBatchOptions> options) override;
  std::shared_ptr<QvoGetContentSummaryBatchCall> getContentSummaryBatchCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetContentSummaryBatchOptions> options) override;
  std::shared_ptr<QvoGetFileStatusBatchCall> getFileStatusBatchCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetFileStatusBatchOptions> options) override;
  std::shared_ptr<QvoListDirBatchCall> listDirBatchCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoListDirBatchOptions> options) override;
  std::shared_ptr<QvoGetBatchJobResultCall> getBatchJobResultCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
      std::shared_ptr<QvoGetBatchJobResultOptions> options) override;
};

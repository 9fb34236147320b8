// Renaming a snapshot of a directory and the differences between two of its snapshots.
#pragma once

#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_snapshot_acl_messages.h"

class QvoSnapshotDiffReport;

// The snapshot names are sent verbatim; an absent or empty one is left out and the service
// decides.
class QvfsRenameSnapshotInnerCall
    : public QvfsNamespaceCall<QvfsRenameSnapshotInnerRequest, QvfsRenameSnapshotInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRenameSnapshotInnerCall() override;
  void setSrcSnapshotName(QvoSharedString name) { _request->setSrcSnapshotName(std::move(name)); }
  void setDstSnapshotName(QvoSharedString name) { _request->setDstSnapshotName(std::move(name)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsSnapshotDiffInnerCall
    : public QvfsNamespaceCall<QvfsSnapshotDiffInnerRequest, QvfsSnapshotDiffInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSnapshotDiffInnerCall() override;
  void setFromSnapshot(QvoSharedString name) { _request->setFromSnapshot(std::move(name)); }
  void setToSnapshot(QvoSharedString name) { _request->setToSnapshot(std::move(name)); }
  // Shared with the response. Null before a reply, after a failed one, and after a successful
  // reply that carried no report.
  const std::shared_ptr<QvoSnapshotDiffReport>& getDiffReport() const { return _response->getDiffReport(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

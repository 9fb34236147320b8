// Snapshots of a directory (allow, disallow, create, delete) and the ACL status of a path.
#pragma once

#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_snapshot_acl_messages.h"

// Allowing and disallowing go to the "dfsadmin" sub-resource.
class QvfsAllowSnapshotInnerCall
    : public QvfsNamespaceCall<QvfsAllowSnapshotInnerRequest, QvfsAllowSnapshotInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsAllowSnapshotInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsDisAllowSnapshotInnerCall
    : public QvfsNamespaceCall<QvfsDisAllowSnapshotInnerRequest, QvfsDisAllowSnapshotInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsDisAllowSnapshotInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// The snapshot name is sent verbatim; an absent or empty one is left out.
class QvfsCreateSnapshotInnerCall
    : public QvfsNamespaceCall<QvfsCreateSnapshotInnerRequest, QvfsCreateSnapshotInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsCreateSnapshotInnerCall() override;
  void setSnapshotName(QvoSharedString name) { _request->setSnapshotName(std::move(name)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsDeleteSnapshotInnerCall
    : public QvfsNamespaceCall<QvfsDeleteSnapshotInnerRequest, QvfsDeleteSnapshotInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsDeleteSnapshotInnerCall() override;
  void setSnapshotName(QvoSharedString name) { _request->setSnapshotName(std::move(name)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetAclStatusInnerCall
    : public QvfsNamespaceCall<QvfsGetAclStatusInnerRequest, QvfsGetAclStatusInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetAclStatusInnerCall() override;
  // None before a reply has been read.
  const std::shared_ptr<QvoAclStatus>& getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

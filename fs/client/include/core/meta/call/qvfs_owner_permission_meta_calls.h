// Owner, permission and times of a path, and a whole metadata record applied through them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

// An empty user or group is left out (that part stays unchanged).
class QvfsSetOwnerInnerCall : public QvfsNamespaceCall<QvfsSetOwnerInnerRequest, QvfsSetOwnerInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetOwnerInnerCall() override;
  void setUser(QvoSharedString user) { _request->setUser(std::move(user)); }
  void setGroup(QvoSharedString group) { _request->setGroup(std::move(group)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsSetPermissionInnerCall
    : public QvfsNamespaceCall<QvfsSetPermissionInnerRequest, QvfsSetPermissionInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetPermissionInnerCall() override;
  // The mode bits as decimal text (rwxr-xr-x as 493).
  void setPermission(int32_t mode) { _request->setPermission(QvoStrUtil::toPtr(mode)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// -1 leaves a time unchanged.
class QvfsSetTimesInnerCall : public QvfsNamespaceCall<QvfsSetTimesInnerRequest, QvfsSetTimesInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetTimesInnerCall() override;
  void setAtime(int64_t atime) { _request->setAtime(atime); }
  void setMtime(int64_t mtime) { _request->setMtime(mtime); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Applies a metadata record with one call per part, in this order: the ACL (when its text parses
// to entries), each extended attribute (flag 3), owner and group (when either is set), the
// permission (when set), the times (always). The first failing call ends the sequence with its
// status; what was applied before stays. Sends nothing of its own.
class QvfsSetMetaInnerCall : public QvfsNamespaceCall<QvfsSetMetaInnerRequest, QvfsSetMetaInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetMetaInnerCall() override;
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> meta) { _request->setMetaInfo(std::move(meta)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Removal of a path and creation of a symbolic link.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

// "remove": the service's result says whether the path was removed.
class QvfsDeleteInnerCall : public QvfsNamespaceCall<QvfsDeleteInnerRequest, QvfsDeleteInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsDeleteInnerCall() override;
  void setRecursive(bool recursive) { _request->setRecursive(recursive); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// "createSymlink": target and link are both checked and sent in their checked form.
class QvfsCreateSymlinkInnerCall
    : public QvfsNamespaceCall<QvfsCreateSymlinkInnerRequest, QvfsCreateSymlinkInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsCreateSymlinkInnerCall() override;
  void setTarget(QvoSharedString target) { _request->setTarget(std::move(target)); }
  void setLink(QvoSharedString link) { _request->setLink(std::move(link)); }
  // Sent as decimal text (mode 0755 as 493).
  void setPermission(int32_t permission) { _request->setPermission(QvoStrUtil::toPtr(permission)); }
  void setCreateParent(bool createParent) { _request->setCreateParent(createParent); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Directory creation, renaming and truncation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsMkdirsInnerCall : public QvfsNamespaceCall<QvfsMkdirsInnerRequest, QvfsMkdirsInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsMkdirsInnerCall() override;
  // Sent as decimal text (mode 0755 as 493); left out while never set.
  void setPermission(int32_t permission) { _request->setPermission(QvoStrUtil::toPtr(permission)); }
  void setCreateParent(bool createParent) { _request->setCreateParent(createParent); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Source and destination are both checked (the source first) and sent in their checked form.
class QvfsRenameInnerCall : public QvfsNamespaceCall<QvfsRenameInnerRequest, QvfsRenameInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRenameInnerCall() override;
  void setSrcPath(QvoSharedString path) { _request->setSrcPath(std::move(path)); }
  void setDstPath(QvoSharedString path) { _request->setDstPath(std::move(path)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsTruncateFileCall : public QvfsNamespaceCall<QvfsTruncateFileRequest, QvfsTruncateFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsTruncateFileCall() override;
  void setSize(int64_t size) { _request->setSize(size); }
  void setClientName(QvoSharedString clientName) { _request->setClientName(std::move(clientName)); }
  bool getResult() const { return _response->getResult(); }
  // Whether the file is at its new length already (the truncate operation's own result).
  bool getTruncateResult() const { return _response->getTruncateResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

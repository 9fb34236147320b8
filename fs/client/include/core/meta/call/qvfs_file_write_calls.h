// Writing a file at the namespace: create, append, block allocation, fsync and completion, and
// the block locations of a byte range.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_file_write_messages.h"

class QvfsCreateFileCall : public QvfsNamespaceCall<QvfsCreateFileRequest, QvfsCreateFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsCreateFileCall() override;
  void setClientName(QvoSharedString name) { _request->setClientName(std::move(name)); }
  void setBlockSize(int64_t v) { _request->setBlockSize(v); }
  void setReplication(int32_t v) { _request->setReplication(v); }
  void setCreateParent(bool v) { _request->setCreateParent(v); }
  // Both sent as decimal text (mode 0644 as 420).
  void setFlag(int32_t flag) { _request->setFlag(QvoStrUtil::toPtr(flag)); }
  void setPermission(int16_t permission) { _request->setPermission(QvoStrUtil::toPtr(static_cast<int32_t>(permission))); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsAppendFileCall : public QvfsNamespaceCall<QvfsAppendFileRequest, QvfsAppendFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsAppendFileCall() override;
  void setClientName(QvoSharedString name) { _request->setClientName(std::move(name)); }
  void setFlag(int32_t flag) { _request->setFlag(flag); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsAddBlockCall : public QvfsNamespaceCall<QvfsAddBlockRequest, QvfsAddBlockResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsAddBlockCall() override;
  void setClientName(QvoSharedString name) { _request->setClientName(std::move(name)); }
  void setFileId(uint64_t fileId) { _request->setFileId(static_cast<int64_t>(fileId)); }
  // The block allocated last; none for a file's first block.
  void setPrevious(std::shared_ptr<QvfsExtendedBlock> previous) { _request->setPrevious(std::move(previous)); }
  void setBackendType(int32_t type) { _request->setBackendType(type); }
  // Shown in the log lines only, never sent.
  void setBlock(QvoSharedString text) { _request->setBlock(std::move(text)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsFsyncFileCall : public QvfsNamespaceCall<QvfsFsyncFileRequest, QvfsFsyncFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsFsyncFileCall() override;
  void setClientName(QvoSharedString name) { _request->setClientName(std::move(name)); }
  void setFileId(int64_t fileId) { _request->setFileId(fileId); }
  void setLastBlockLength(int64_t length) { _request->setLastBlockLength(length); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// A reply with result false leaves the context ok: the caller decides.
class QvfsCompleteFileCall : public QvfsNamespaceCall<QvfsCompleteFileRequest, QvfsCompleteFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsCompleteFileCall() override;
  void setClientName(QvoSharedString name) { _request->setClientName(std::move(name)); }
  void setFileId(int64_t fileId) { _request->setFileId(fileId); }
  // The file's last block; none when no block was ever added.
  void setBlock(std::shared_ptr<QvfsExtendedBlock> block) { _request->setBlock(std::move(block)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetBlockLocationsCall
    : public QvfsNamespaceCall<QvfsGetBlockLocationsRequest, QvfsGetBlockLocationsResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetBlockLocationsCall() override;
  void setOffset(int64_t offset) { _request->setOffset(offset); }
  void setLength(int64_t length) { _request->setLength(length); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

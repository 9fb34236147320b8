// Delta-file block registration and completion, concatenation of files onto a target, and
// fallocate of a byte range (mode bits checked here first).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_file_write_messages.h"

template <class Request, class Response>
class QvfsDeltaCall : public QvfsNamespaceCall<Request, Response> {
 public:
  using QvfsNamespaceCall<Request, Response>::QvfsNamespaceCall;
  void setClientName(QvoSharedString name) { this->_request->setClientName(std::move(name)); }
  // The caller's list itself (not copied).
  void setBlocks(typename Request::Blocks blocks) { this->_request->setBlocks(std::move(blocks)); }
  void setDeltaGeneration(int64_t generation) { this->_request->setDeltaGeneration(generation); }
  void setFileId(uint64_t fileId) { this->_request->setFileId(static_cast<int64_t>(fileId)); }
};

class QvfsDeltaAddBlockCall : public QvfsDeltaCall<QvfsDeltaAddBlockRequest, QvfsDeltaAddBlockResponse> {
 public:
  using QvfsDeltaCall::QvfsDeltaCall;
  ~QvfsDeltaAddBlockCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// A reply with result false leaves the context ok.
class QvfsDeltaCompleteFileCall
    : public QvfsDeltaCall<QvfsDeltaCompleteFileRequest, QvfsDeltaCompleteFileResponse> {
 public:
  using QvfsDeltaCall::QvfsDeltaCall;
  ~QvfsDeltaCompleteFileCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// The target and every source are checked; the sources go out in their checked form.
class QvfsConcatFileCall : public QvfsNamespaceCall<QvfsConcatFileRequest, QvfsConcatFileResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsConcatFileCall() override;
  void setSources(QvfsConcatFileRequest::Sources sources) { _request->setSources(std::move(sources)); }
  void addSource(std::shared_ptr<QvoConcatSource> source) { _request->addSource(std::move(source)); }
  bool getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Mode bits 0x04, 0x08 and 0x10, and 0x02 without 0x01, are refused (30003) and never sent.
class QvfsFallocateInnerCall : public QvfsNamespaceCall<QvfsFallocateInnerRequest, QvfsFallocateInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsFallocateInnerCall() override;
  void setOffset(int64_t offset) { _request->setOffset(offset); }
  void setLength(int64_t length) { _request->setLength(length); }
  void setFlag(int32_t flag) { _request->setFlag(flag); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Byte-range locks of a file: the lock that conflicts with a description, and setting one. The
// values pass through unchanged; a lock type must be set before sending.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

template <class Request, class Response>
class QvfsLockCall : public QvfsNamespaceCall<Request, Response> {
 public:
  using QvfsNamespaceCall<Request, Response>::QvfsNamespaceCall;
  void setOffset(int64_t offset) { this->_request->setOffset(offset); }
  void setLength(int64_t length) { this->_request->setLength(length); }
  void setPid(int64_t pid) { this->_request->setPid(pid); }
  void setOwner(uint64_t owner) { this->_request->setOwner(owner); }
  void setType(int16_t type) { this->_request->setType(type); }
  // Replaces the store's client name (an empty one is left out).
  void setClientName(const QvoSharedString& clientName) { this->_request->setClientName(clientName); }
};

class QvfsGetLockInnerCall : public QvfsLockCall<QvfsGetLockInnerRequest, QvfsGetLockInnerResponse> {
 public:
  using QvfsLockCall::QvfsLockCall;
  ~QvfsGetLockInnerCall() override;
  // The lock the service returned; 0 for what it left out.
  int64_t getOffset() const { return _response->getOffset(); }
  int64_t getLength() const { return _response->getLength(); }
  int64_t getPid() const { return _response->getPid(); }
  uint64_t getOwner() const { return _response->getOwner(); }
  int16_t getType() const { return _response->getType(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsSetLockInnerCall : public QvfsLockCall<QvfsSetLockInnerRequest, QvfsSetLockInnerResponse> {
 public:
  using QvfsLockCall::QvfsLockCall;
  ~QvfsSetLockInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

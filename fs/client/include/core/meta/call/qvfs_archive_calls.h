// Archive of a path to the storage policy of an SDK storage class, and the storage-policy check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

// Refuses an unmapped storage class (4120); true when the call may be sent.
bool qvfsAcceptStorageClass(const std::optional<int8_t>& unmappedClass, const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
// Lines of a call that moves a path to a storage policy; the start line prints the id as a number.
QvfsCallPlan qvfsStoragePolicyPlan(const QvfsCallWords& words,
                                   const std::shared_ptr<QvfsStoragePolicyCodeRequest>& request);

// A call that sends the storage policy of an SDK storage class (archive, unarchive).
template <class Request, class Response>
class QvfsStorageClassCall : public QvfsNamespaceCall<Request, Response> {
 public:
  using QvfsNamespaceCall<Request, Response>::QvfsNamespaceCall;
  ~QvfsStorageClassCall() override = default;
  // Storage classes 1 to 4 (Standard, IA, Archive, ColdArchive) are the ids 65 to 68; any other
  // class is 0, which no call sends.
  static int8_t convertStorageClass(int8_t storageClass) {
    return storageClass >= 1 && storageClass <= 4 ? static_cast<int8_t>(64 + storageClass) : 0;
  }
  // An unmapped class makes execute refuse the call (4120) without sending it.
  void setStorageClass(int8_t storageClass) {
    const int8_t policy = convertStorageClass(storageClass);
    _unmappedClass = policy == 0 ? std::optional<int8_t>(storageClass) : std::nullopt;
    this->_request->setStoragePolicy(policy);
  }

 protected:
  void runWithPolicy(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsCallWords& words) {
    if (qvfsAcceptStorageClass(_unmappedClass, ctx)) this->run(ctx, qvfsStoragePolicyPlan(words, this->_request));
  }

 private:
  std::optional<int8_t> _unmappedClass;
};

class QvfsArchiveInnerCall : public QvfsStorageClassCall<QvfsArchiveInnerRequest, QvfsArchiveInnerResponse> {
 public:
  using QvfsStorageClassCall::QvfsStorageClassCall;
  ~QvfsArchiveInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsCheckStoragePolicyInnerCall
    : public QvfsNamespaceCall<QvfsCheckStoragePolicyInnerRequest, QvfsCheckStoragePolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsCheckStoragePolicyInnerCall() override;
  // None when the reply carries no message.
  const QvoSharedString& getMessage() const { return _response->getMessage(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

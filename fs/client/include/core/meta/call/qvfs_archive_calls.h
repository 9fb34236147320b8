// Archive of a path to the storage policy of an SDK storage class, and the storage-policy check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

class QvfsArchiveInnerCall : public QvfsNamespaceCall<QvfsArchiveInnerRequest, QvfsArchiveInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsArchiveInnerCall() override;
  // Storage classes 1 to 4 (Standard, IA, Archive, ColdArchive) are the ids 65 to 68; any other
  // class is 0, which no call sends.
  static int8_t convertStorageClass(int8_t storageClass);
  // An unmapped class makes execute refuse the call (4120) without sending it.
  void setStorageClass(int8_t storageClass);
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);

 private:
  std::optional<int8_t> _unmappedClass;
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

// Restoring an archived path for a number of days, and unarchiving it to the storage policy of
// an SDK storage class.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_archive_calls.h"
#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

// The days are sent as set (1 until then); the service judges them.
class QvfsRestoreInnerCall : public QvfsNamespaceCall<QvfsRestoreInnerRequest, QvfsRestoreInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRestoreInnerCall() override;
  void setDays(int32_t days) { _request->setDays(days); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Storage policy 65 (Standard) until a storage class is set; the classes map as for archiving.
class QvfsUnarchiveInnerCall : public QvfsStorageClassCall<QvfsUnarchiveInnerRequest, QvfsUnarchiveInnerResponse> {
 public:
  using QvfsStorageClassCall::QvfsStorageClassCall;
  ~QvfsUnarchiveInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Leases of files open for writing: renewing a client's leases, recovering the lease on a path,
// and asking whether a file is closed.
#pragma once

#include <memory>
#include <utility>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_file_write_messages.h"

class QvfsIsFileClosedInnerCall
    : public QvfsNamespaceCall<QvfsIsFileClosedInnerRequest, QvfsIsFileClosedInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsIsFileClosedInnerCall() override;
  // True when the service reports the file closed; false until a reply was read.
  bool getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRecoveryLeaseCall : public QvfsNamespaceCall<QvfsRecoveryLeaseRequest, QvfsRecoveryLeaseResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRecoveryLeaseCall() override;
  // Replaces the store's client name.
  void setClientName(QvoSharedString clientName) { _request->setClientName(std::move(clientName)); }
  bool getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Renews the leases of the options' client name. Three outcomes: not sent because the store has
// no open output stream (result false, ctx untouched), renewed (result true), failed (result
// false, ctx holds why).
class QvfsRenewLeaseCall : public QvfsNamespaceCall<QvfsRenewLeaseRequest, QvfsRenewLeaseResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRenewLeaseCall() override;
  void setClientName(QvoSharedString clientName) { _request->setClientName(std::move(clientName)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

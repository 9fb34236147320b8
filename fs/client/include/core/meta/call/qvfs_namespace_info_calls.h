// Calls about the namespace rather than a path: its access information (where its data lives and
// how to reach it) and the service's server defaults.
#pragma once

#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvoServerDefaults;

// The plan of a call that names no path: no path check, and its lines name the bucket only
// ("<head>from bucket <bucket>").
QvfsCallPlan qvfsBucketCallPlan(const QvfsCallWords& words, const char* bucket);

class QvfsGetNamespaceAccessInfoCall
    : public QvfsNamespaceCall<QvfsGetNamespaceAccessInfoRequest, QvfsGetNamespaceAccessInfoResponse> {
 public:
  using Policies = QvfsGetNamespaceAccessInfoResponse::Policies;
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetNamespaceAccessInfoCall() override;
  // The reply's policy list itself; none before a reply was read.
  const Policies& getAccessPolicies() const { return _response->getPolicies(); }
  // A new list of the reply's root policies (type 1), in reply order.
  Policies getRootPolicies() const;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetServerDefaultsInnerCall
    : public QvfsNamespaceCall<QvfsGetServerDefaultsInnerRequest, QvfsGetServerDefaultsInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetServerDefaultsInnerCall() override;
  // None until a reply was read.
  const std::shared_ptr<QvoServerDefaults>& getServerDefaults() const { return _response->getServerDefaults(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Storage policies of a path (get, get the local record, set, unset), and the namespace's access
// policies: listing them, and setting and unsetting a root policy.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

class QvfsStoragePolicyInfo;

class QvfsGetStoragePolicyInnerCall
    : public QvfsNamespaceCall<QvfsGetStoragePolicyInnerRequest, QvfsGetStoragePolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetStoragePolicyInnerCall() override;
  int8_t getStoragePolicy() const { return _response->getStoragePolicy(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Sent with the time-out its options carry (the store's per-operation time-out is not applied).
class QvfsGetLocalStoragePolicyInnerCall
    : public QvfsNamespaceCall<QvfsGetLocalStoragePolicyInnerRequest, QvfsGetLocalStoragePolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetLocalStoragePolicyInnerCall() override;
  int8_t getLocalStoragePolicy() const { return _response->getLocalStoragePolicy(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Refuses the root, in any form, before anything is sent.
class QvfsSetStoragePolicyInnerCall
    : public QvfsNamespaceCall<QvfsSetStoragePolicyInnerRequest, QvfsSetStoragePolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetStoragePolicyInnerCall() override;
  void setStoragePolicy(int8_t storagePolicy) { _request->setStoragePolicy(storagePolicy); }
  void setStoragePolicyOptions(std::shared_ptr<QvfsStoragePolicyInfo> options);
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsUnsetStoragePolicyInnerCall
    : public QvfsNamespaceCall<QvfsUnsetStoragePolicyInnerRequest, QvfsUnsetStoragePolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsUnsetStoragePolicyInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsListAccessPoliciesInnerCall
    : public QvfsNamespaceCall<QvfsListAccessPoliciesInnerRequest, QvfsListAccessPoliciesInnerResponse> {
 public:
  using Policies = QvfsListAccessPoliciesInnerResponse::Policies;
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsListAccessPoliciesInnerCall() override;
  // The reply's list itself; none before a reply was read.
  const Policies& getAccessPolicies() const { return _response->getPolicies(); }
  // A new list of the reply's root policies (type 1), in reply order; empty before a reply.
  Policies getRootPolicies() const { return rootPoliciesOf(_response->getPolicies()); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);

  // The policies of type 1 of `policies` (shared, not copied), in order; empty for none.
  static Policies rootPoliciesOf(const Policies& policies);
  // "List access policies from bucket <bucket>" and its success and failure lines.
  static QvfsCallPlan listPlan(const char* bucket);
};

// The root path is a URL of the file system's root ("scheme://bucket", with or without a
// final "/"); anything else is refused before sending.
class QvfsSetRootPolicyInnerCall
    : public QvfsNamespaceCall<QvfsSetRootPolicyInnerRequest, QvfsSetRootPolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetRootPolicyInnerCall() override;
  void setRootPath(QvoSharedString rootPath) { _request->setRootPath(std::move(rootPath)); }
  // True for a valid URL whose path is "/".
  static bool isRootPath(const char* text);
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// The root path is an absolute path or a URL; its path goes through the path check and is sent
// in the checked form.
class QvfsUnsetRootPolicyInnerCall
    : public QvfsNamespaceCall<QvfsUnsetRootPolicyInnerRequest, QvfsUnsetRootPolicyInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsUnsetRootPolicyInnerCall() override;
  void setRootPath(QvoSharedString rootPath) { _request->setRootPath(std::move(rootPath)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

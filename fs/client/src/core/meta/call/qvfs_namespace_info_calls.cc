/*
 * Runs two calls that concern a whole bucket rather than one path: the namespace access info and
 * the server defaults. Both get their plan, directly or through the access-policy listing, from
 * qvfsBucketCallPlan, which is also shared with that listing.
 */
#include "core/meta/call/qvfs_namespace_info_calls.h"

#include <ostream>

#include "core/meta/call/qvfs_policy_calls.h"

QvfsCallPlan qvfsBucketCallPlan(const QvfsCallWords& words, const char* bucket) {
  QvfsCallPlan plan{words};
  // There is no path to check or rewrite, so this step just lets the call go on.
  plan.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
  // Captures the pointer, not the text, so the bucket name must outlive the plan.
  plan.values = [bucket](std::ostream& os) { os << "from bucket " << bucket; };
  return plan;
}

QvfsGetNamespaceAccessInfoCall::~QvfsGetNamespaceAccessInfoCall() = default;

QvfsGetNamespaceAccessInfoCall::Policies QvfsGetNamespaceAccessInfoCall::getRootPolicies() const {
  return QvfsListAccessPoliciesInnerCall::rootPoliciesOf(_response->getPolicies());
}

void QvfsGetNamespaceAccessInfoCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  // The lines of the access-policy listing.
  auto plan = QvfsListAccessPoliciesInnerCall::listPlan(bucket());
  plan.logClientFailure = false;
  run(ctx, plan);
}

QvfsGetServerDefaultsInnerCall::~QvfsGetServerDefaultsInnerCall() = default;

void QvfsGetServerDefaultsInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, qvfsBucketCallPlan({"getServerDefaults ", "Successfully getServerDefaults ", "Failed to getServerDefaults "},
                          bucket()));
}

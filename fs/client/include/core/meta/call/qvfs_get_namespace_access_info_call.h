// The "getNamespaceAccessInfo" call: where the namespace's data lives and how to reach the service.
#pragma once

#include <memory>
#include <ostream>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetNamespaceAccessInfoCall
    : public QvfsNamespaceCall<QvfsGetNamespaceAccessInfoRequest, QvfsGetNamespaceAccessInfoResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;

  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    QvfsCallPlan plan{{"getNamespaceAccessInfo ", "Successfully getNamespaceAccessInfo ",
                       "Failed to getNamespaceAccessInfo "}};
    // The call names no path.
    plan.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
    plan.values = [](std::ostream&) {};
    run(ctx, plan);
  }
};

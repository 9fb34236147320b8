#include "core/meta/call/qvfs_lease_calls.h"

#include <ostream>

#include "ccapi/common/qvfs_store_context.h"

QvfsIsFileClosedInnerCall::~QvfsIsFileClosedInnerCall() = default;

void QvfsIsFileClosedInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"isFileClosed ", "Successfully isFileClosed ", "Failed to isFileClosed "}});
}

QvfsRecoveryLeaseCall::~QvfsRecoveryLeaseCall() = default;

void QvfsRecoveryLeaseCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"RecoveryLease for ", "Successfully RecoveryLease ", "Failed to NS META RecoveryLease for "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " clientName " << QvoStrUtil::toPrint(_request->getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsRenewLeaseCall::~QvfsRenewLeaseCall() = default;

void QvfsRenewLeaseCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  auto context = ctx->getQvfsStoreContext();
  if (context == nullptr) {
    ctx->setQvfsStatus(QvfsStatus::Corruption("Invalid Wyke Store Context"));
    return;
  }
  // Nothing to renew: the renewer drops the client.
  if (context->getOpenedOutputStream() == 0) {
    _response->setResult(false);
    return;
  }
  QvfsCallPlan plan{{"RenewLease clientName ", "Successfully RenewLease clientName ",
                     "Failed to NS META RenewLease clientName "}};
  // The request names a client, no path.
  plan.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
  plan.values = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
  if (ctx->isOk()) _response->setResult(true);
}

/*
 * Runs the lock query and the lock change through the shared run(), with each execute supplying
 * just the start, success and failure wording for its log lines.
 */
#include "core/meta/call/qvfs_lock_calls.h"

QvfsGetLockInnerCall::~QvfsGetLockInnerCall() = default;

void QvfsGetLockInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"getLock path ", "Successfully getLock path ", "Failed to getLock path "}});
}

QvfsSetLockInnerCall::~QvfsSetLockInnerCall() = default;

void QvfsSetLockInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"SetLock path ", "Successfully SetLock path ", "Failed to SetLock path "}});
}

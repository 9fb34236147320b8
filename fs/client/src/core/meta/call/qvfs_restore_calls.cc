/*
 * Sends the restore and unarchive requests with their log wording; restore goes through run() with
 * a plan, while unarchive passes its words to runWithPolicy().
 */
#include "core/meta/call/qvfs_restore_calls.h"

QvfsRestoreInnerCall::~QvfsRestoreInnerCall() = default;

void QvfsRestoreInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"restore path ", "Successfully restore path ", "Failed to restore path "}});
}

QvfsUnarchiveInnerCall::~QvfsUnarchiveInnerCall() = default;

void QvfsUnarchiveInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  runWithPolicy(ctx, {"unarchive path ", "Successfully unarchive path ", "Failed to unarchive path "});
}

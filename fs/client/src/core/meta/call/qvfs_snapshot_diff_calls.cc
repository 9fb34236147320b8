/*
 * Runs the snapshot rename and the snapshot diff through run(), each with values that put two
 * snapshot names into the log lines beside the path and bucket.
 */
#include "core/meta/call/qvfs_snapshot_diff_calls.h"

#include <ostream>

QvfsRenameSnapshotInnerCall::~QvfsRenameSnapshotInnerCall() = default;

void QvfsRenameSnapshotInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{
      {"renameSnapshot from ", "Successfully renameSnapshot from ", "Failed to renameSnapshot from "}};
  // Reads the request at the time a line is written. The lambda holds this, so the call object
  // must stay alive while the plan is in use.
  plan.values = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getSrcSnapshotName()) << " to "
       << QvoStrUtil::toPrint(_request->getDstSnapshotName()) << " at the path: " << path() << " from bucket "
       << bucket();
  };
  run(ctx, plan);
}

QvfsSnapshotDiffInnerCall::~QvfsSnapshotDiffInnerCall() = default;

void QvfsSnapshotDiffInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"snapshotDiff path ", "Successfully snapshotDiff path ", "Failed to snapshotDiff path "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " from bucket " << bucket() << " from snapshot "
       << QvoStrUtil::toPrint(_request->getFromSnapshot()) << " to " << QvoStrUtil::toPrint(_request->getToSnapshot());
  };
  run(ctx, plan);
}

/*
 * Runs the snapshot calls that allow, disallow, create and delete, along with the ACL status
 * query. Allow, disallow and the ACL query need no more than their log words, so they use a plain
 * plan. Create and delete also name the snapshot in their lines, which namedSnapshotPlan arranges
 * for both request types.
 */
#include "core/meta/call/qvfs_snapshot_acl_calls.h"

#include <ostream>

namespace {
// "name: <name> at the path: <path> from bucket <bucket>".
template <class Request>
QvfsCallPlan namedSnapshotPlan(const QvfsCallWords& words, const std::shared_ptr<Request>& request) {
  // A template because the two request types are used through the same getters without needing a
  // common base that declares the snapshot name.
  QvfsCallPlan plan{words};
  // Holds the shared pointer by value, so the request lives as long as the plan does. The fields
  // are read when a line is written, so changes made to the request before that show up in it.
  plan.values = [request](std::ostream& os) {
    os << QvoStrUtil::toPrint(request->getSnapshotName()) << " at the path: " << QvoStrUtil::toPrint(request->getPath())
       << " from bucket " << QvoStrUtil::toPrint(request->getBucket());
  };
  return plan;
}
}  // namespace

QvfsAllowSnapshotInnerCall::~QvfsAllowSnapshotInnerCall() = default;

void QvfsAllowSnapshotInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{
               {"allowSnapshot path: ", "Successfully allowSnapshot path: ", "Failed to allowSnapshot path: "}});
}

QvfsDisAllowSnapshotInnerCall::~QvfsDisAllowSnapshotInnerCall() = default;

void QvfsDisAllowSnapshotInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"disallowSnapshot path: ", "Successfully disallowSnapshot path: ",
                         "Failed to disallowSnapshot path: "}});
}

QvfsCreateSnapshotInnerCall::~QvfsCreateSnapshotInnerCall() = default;

void QvfsCreateSnapshotInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, namedSnapshotPlan({"createSnapshot name: ", "Successfully createSnapshot name: ",
                              "Failed to createSnapshot name: "},
                             _request));
}

QvfsDeleteSnapshotInnerCall::~QvfsDeleteSnapshotInnerCall() = default;

void QvfsDeleteSnapshotInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, namedSnapshotPlan({"deleteSnapshot name: ", "Successfully deleteSnapshot name: ",
                              "Failed to deleteSnapshot name: "},
                             _request));
}

QvfsGetAclStatusInnerCall::~QvfsGetAclStatusInnerCall() = default;

void QvfsGetAclStatusInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"getAclStatus path ", "Successfully getAclStatus path ", "Failed to getAclStatus path "}});
}

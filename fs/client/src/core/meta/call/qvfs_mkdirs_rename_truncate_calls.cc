/*
 * Runs mkdirs, rename and truncate, and for the first two settles the outcome when the reply is
 * lost. After run() returns, isReplyLost() decides whether more is needed: if so, the paths are
 * looked up and both ctx and the response's result are set from what is found. Truncate has no
 * such step, so its outcome is whatever run() left.
 */
#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"

#include <ostream>

#include "core/meta/call/qvfs_lost_reply.h"

QvfsMkdirsInnerCall::~QvfsMkdirsInnerCall() = default;

void QvfsMkdirsInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"mkdirs ", "Successfully mkdirs ", "Failed to mkdirs "}};
  run(ctx, plan);
  if (!_response->isReplyLost()) return;
  using qvfs_lost_reply::PathState;
  // The lookup shows what is at the path, not who made it, so a directory that existed before the
  // call counts as applied too.
  const bool applied = qvfs_lost_reply::stateOf(getHttpOptions(), ctx, _request->getPath()) == PathState::kDirectory;
  qvfs_lost_reply::settle(ctx, applied);
  _response->setResult(applied);
}

QvfsRenameInnerCall::~QvfsRenameInnerCall() = default;

void QvfsRenameInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"Rename from ", "Successfully Rename ", "Failed to NS META Rename from "}};
  plan.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    auto src = _request->getSrcPath();
    if (!checkPath(c, src, "Failed to checkSrcPath")) return false;
    _request->setSrcPath(src);
    auto dst = _request->getDstPath();
    if (!checkPath(c, dst, "Failed to checkDstPath")) return false;
    _request->setDstPath(dst);
    return true;
  };
  plan.values = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getSrcPath()) << " to " << QvoStrUtil::toPrint(_request->getDstPath())
       << " from bucket " << bucket();
  };
  // The source before sending: afterwards a missing source and an occupied destination could
  // also be how things stood, with the rename refused.
  qvfs_lost_reply::Entry source;
  // Returns true whatever the lookup found, so a failed lookup does not hold back the rename. The
  // entry goes into a local captured by reference because it is needed again after run().
  plan.precheck = [&](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    source = qvfs_lost_reply::entryOf(getHttpOptions(), c, _request->getSrcPath());
    return true;
  };
  run(ctx, plan);
  if (!_response->isReplyLost()) return;
  // With no source beforehand there was nothing to move, so this ends as a plain false result with
  // ctx cleared, not as an error.
  if (source.state == qvfs_lost_reply::PathState::kMissing) {
    qvfs_lost_reply::settleRefused(ctx);
    _response->setResult(false);
    return;
  }
  // Applied when the source is gone and the destination holds the source's inode.
  bool applied = source.present() &&
                 qvfs_lost_reply::entryOf(getHttpOptions(), ctx, _request->getSrcPath()).state ==
                     qvfs_lost_reply::PathState::kMissing;
  if (applied) {
    const auto destination = qvfs_lost_reply::entryOf(getHttpOptions(), ctx, _request->getDstPath());
    // For example, with source inode 42, a destination holding 42 is the moved file, while one
    // holding 57 is another file and the outcome stays unknown.
    applied = destination.present() && destination.fileId == source.fileId;
  }
  qvfs_lost_reply::settle(ctx, applied);
  _response->setResult(applied);
}

QvfsTruncateFileCall::~QvfsTruncateFileCall() = default;

void QvfsTruncateFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"TruncateFile for ", "Successfully TruncateFile ", "Failed to NS META TruncateFile for "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " size " << _request->getSize() << " clientName " << QvoStrUtil::toPrint(_request->getClientName())
       << " from bucket " << bucket();
  };
  run(ctx, plan);
}

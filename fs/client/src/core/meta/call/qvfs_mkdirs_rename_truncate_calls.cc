#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"

#include <ostream>

QvfsMkdirsInnerCall::~QvfsMkdirsInnerCall() = default;

void QvfsMkdirsInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallSpec spec{{"mkdirs ", "Successfully mkdirs ", "Failed to mkdirs "}};
  run(ctx, spec);
}

QvfsRenameInnerCall::~QvfsRenameInnerCall() = default;

void QvfsRenameInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallSpec spec{{"Rename from ", "Successfully Rename ", "Failed to NS META Rename from "}};
  spec.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    auto src = _request->getSrcPath();
    if (!checkPath(c, src, "Failed to checkSrcPath")) return false;
    _request->setSrcPath(src);
    auto dst = _request->getDstPath();
    if (!checkPath(c, dst, "Failed to checkDstPath")) return false;
    _request->setDstPath(dst);
    return true;
  };
  spec.values = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getSrcPath()) << " to " << QvoStrUtil::toPrint(_request->getDstPath())
       << " from bucket " << bucket();
  };
  run(ctx, spec);
}

QvfsTruncateFileCall::~QvfsTruncateFileCall() = default;

void QvfsTruncateFileCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallSpec spec{{"TruncateFile for ", "Successfully TruncateFile ", "Failed to NS META TruncateFile for "}};
  spec.values = [this](std::ostream& os) {
    os << path() << " size " << _request->getSize() << " clientName " << QvoStrUtil::toPrint(_request->getClientName())
       << " from bucket " << bucket();
  };
  run(ctx, spec);
}

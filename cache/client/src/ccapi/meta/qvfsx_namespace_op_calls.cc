// Listing, mkdir, mknod, remove, link target and truncate on cache paths.
#include "call/qvfsx_complete_file_call.h"
#include "call/qvfsx_list_directory_call.h"
#include "call/qvfsx_mkdir_call.h"
#include "call/qvfsx_status_calls.h"
#include "ccapi/common/qvfsx_op_call_frame.h"
#include "ccapi/meta/qvfsx_meta_op_calls.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/vev2_glog.h"

namespace {

// The lines of an operation with a timer: "Successfully <words> <path> dur <elapsed>" or the
// failure line "Failed to <words> <path>, errorCode: ..., errorMessage: ...".
void logTimedOutcome(const QvfsxOpCallFrame& frame, const char* words, const std::string& path,
                     const CommonTimer& timer) {
  // Success is read from the frame's context, so this must run after the cache call. The callers
  // create the timer once the path is resolved, which keeps the resolving out of the logged time.
  if (frame.succeeded()) {
    VLOG(3) << "Successfully " << words << " " << path << " dur " << timer.elapsed2();
  } else {
    VLOG(3) << frame.failure(std::string("Failed to ") + words + " " + path);
  }
}

}  // namespace

void QvfsxListDirOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  // A null path ends the call before the cache is asked, and _result stays as it was.
  if (path == nullptr) return;
  bool recursive = _options->isRecursive();
  // Detail can come from a string key as well as from the typed option, while recursive is read
  // from the typed option alone.
  bool detail = qvfsxFlagOf(*_options, "QVO_LIST_OPTS_IS_DETAIL", _options->isDetail());
  VLOG(3) << "List vos path " << *path << " recursive " << qvfsxFlagText(recursive) << " detail "
          << qvfsxFlagText(detail);
  CommonTimer timer;
  QvfsxListDirectoryCall call;
  call.setPath(path);
  call.setIsDetail(detail);
  call.setRecursive(recursive);
  call.execute(frame.ctx());
  if (!frame.succeeded()) {
    // A failed listing is logged at level 2, so it shows at a lower verbosity than the success
    // line at level 3.
    VLOG(2) << frame.failure("Failed list dir with prefix " + *path);
    return;
  }
  _result = call.getResult();
  // A successful call may still carry no result or no list of entries, hence the two null checks.
  if (_result != nullptr && _result->getFileStatuses() != nullptr) {
    // The cache was asked with the resolved path, so nameAsAsked gets that path and the caller's
    // own to name each entry in the form the caller used.
    for (const auto& entry : *_result->getFileStatuses()) frame.nameAsAsked(_options->getPath(), path, entry);
  }
  if (VLOG_IS_ON(3)) {
    // The count serves the log line only, and a missing list shows as 0.
    size_t count = 0;
    if (_result != nullptr && _result->getFileStatuses() != nullptr) count = _result->getFileStatuses()->size();
    VLOG(3) << "Successfully list objects with prefix " << *path << " recursive " << qvfsxFlagText(recursive)
            << " result " << count << " dur " << timer.elapsed2();
  }
}

void QvfsxMkdirOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  int16_t perm = _options->getPermission();
  bool createParent = _options->isCreateParent();
  // The permission is printed in decimal, so octal 0755 appears in the log as 493.
  VLOG(3) << "Create dir " << *path << " with perm " << perm << " and createParent " << qvfsxFlagText(createParent);
  CommonTimer timer;
  QvfsxMkdirCall call;
  call.setPath(path);
  call.setPerm(perm);
  call.setCreateParent(createParent);
  call.execute(frame.ctx());
  // _result comes from the call, whereas the log line below goes by the context. The assignment is
  // made on failure too.
  _result = call.getResult();
  logTimedOutcome(frame, "Create dir", *path, timer);
}

void QvfsxMknodOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  VLOG(3) << "Mknod " << *path;
  CommonTimer timer;
  // The node is made by completing a file entry for the path; neither a size nor an upload id is
  // set on the call.
  QvfsxCompleteFileCall call;
  call.setPath(path);
  call.execute(frame.ctx());
  // Nothing is read from the call itself: a context without an error is what makes the answer
  // true.
  _result = frame.succeeded();
  logTimedOutcome(frame, "Mknod", *path, timer);
}

void QvfsxRemoveOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  // Deleting versions and ignoring hidden entries each have a string key beside the typed option;
  // recursive has no key here. All three are logged before the call, so a delete that fails still
  // leaves a record of what was asked.
  bool withVersions =
      qvfsxFlagOf(*_options, "QVO_REMOVE_OPTS_IS_DELETE_WITH_VERSIONS", _options->isDeleteWithVersions());
  bool recursive = _options->isRecursive();
  bool ignoreHidden = qvfsxFlagOf(*_options, "QVO_REMOVE_OPTS_IS_IGNORE_HIDDEN", _options->isIgnoreHidden());
  VLOG(3) << "Delete path " << *path << " recursive " << qvfsxFlagText(recursive) << " ignoreHidden "
          << qvfsxFlagText(ignoreHidden) << " withVersions " << qvfsxFlagText(withVersions);
  CommonTimer timer;
  QvfsxDeleteCall call;
  call.setPath(path);
  call.setRecursive(recursive);
  call.setIgnoreHidden(ignoreHidden);
  call.setDeleteWithVersions(withVersions);
  call.execute(frame.ctx());
  // As in mkdir, the result is taken on failure as well, so the context and not _result alone
  // tells how the delete went.
  _result = call.getResult();
  logTimedOutcome(frame, "delete path", *path, timer);
}

void QvfsxGetLinkTargetOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  VLOG(3) << "GetLinkTarget " << *path;
  QvfsxGetLinkTargetCall call;
  call.setPath(path);
  call.execute(frame.ctx());
  // On failure the method leaves before _result is assigned, so no target is handed out together
  // with an error.
  if (!frame.succeeded()) {
    VLOG(3) << frame.failure("Failed to GetLinkTarget " + *path);
    return;
  }
  // The cache's answer goes through urlAsAsked with the caller's path and the resolved one, so
  // that the target comes back in the caller's form.
  _result = frame.urlAsAsked(_options->getPath(), path, call.getResult());
  VLOG(3) << "Successfully GetLinkTarget " << *path << " result " << QvoStrUtil::toPrint(_result);
}

void QvfsxTruncateOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  VLOG(3) << "Truncate " << *path;
  CommonTimer timer;
  QvfsxTruncateCall call;
  call.setPath(path);
  call.setSize(_options->getSize());
  call.execute(frame.ctx());
  // As with mknod, the yes or no is derived from the context after the call has run.
  _result = frame.succeeded();
  logTimedOutcome(frame, "Truncate", *path, timer);
}

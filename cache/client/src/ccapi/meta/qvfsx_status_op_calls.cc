// File status, link status, content summary and symbolic-link creation on cache paths.
#include "call/qvfsx_list_directory_call.h"
#include "call/qvfsx_mkdir_call.h"
#include "call/qvfsx_status_calls.h"
#include "ccapi/common/qvfsx_op_call_frame.h"
#include "ccapi/meta/qvfsx_meta_op_calls.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_namespace_records.h"
#include "core/vev2_glog.h"

namespace {

// The file and link status share everything but the cache call and its name in the lines.
template <typename CacheCall>
std::shared_ptr<QvoFileStatus> runStatus(const QvfsxOpCallFrame& frame, const QvoPathedOptions& options,
                                         bool lsExtended, const char* name) {
  // Returns null both when the path does not resolve and when the cache call fails. A type used as
  // CacheCall must offer setPath, setLsExtended, execute and getResult, the last giving something
  // that converts to a QvoFileStatus pointer.
  auto path = frame.start(options);
  if (path == nullptr) return nullptr;
  VLOG(3) << name << " " << *path << " lsExtend " << qvfsxFlagText(lsExtended);
  CacheCall call;
  call.setPath(path);
  call.setLsExtended(lsExtended);
  call.execute(frame.ctx());
  if (!frame.succeeded()) {
    VLOG(3) << frame.failure(std::string("Failed to ") + name + " " + *path);
    return nullptr;
  }
  VLOG(3) << "Successfully " << name << " " << *path;
  // The status is renamed through its pointer and then fetched again for the return, which relies
  // on getResult() giving the same object both times.
  frame.nameAsAsked(options.getPath(), path, call.getResult());
  return call.getResult();
}

}  // namespace

void QvfsxGetFileStatusOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // The extended flag may come from a string key here, with the typed option passed along to the
  // helper.
  bool lsExtended = qvfsxFlagOf(*_options, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", _options->isLsExtended());
  _result = runStatus<QvfsxGetFileStatusCall>(frame, *_options, lsExtended, "GetFileStatus");
}

void QvfsxGetFileLinkStatusOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // For links the extended flag is taken straight from the typed option, and no string key is
  // looked at.
  _result = runStatus<QvfsxGetFileLinkStatusCall>(frame, *_options, _options->isLsExtended(), "GetFileLinkStatus");
}

void QvfsxGetContentSummaryOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  auto path = frame.start(*_options);
  if (path == nullptr) return;
  VLOG(3) << "GetContentSummary " << *path;
  CommonTimer timer;
  QvfsxGetContentSummaryCall call;
  call.setPath(path);
  call.execute(frame.ctx());
  // A failure leaves _result as it was, so totals are published only from a call that succeeded.
  if (!frame.succeeded()) {
    VLOG(3) << frame.failure("Failed to GetContentSummaryParallel " + *path);
    return;
  }
  _result = call.getResult();
  // A successful call can still give no summary, so null is tested before the totals are read for
  // the log.
  if (VLOG_IS_ON(3) && _result != nullptr) {
    VLOG(3) << "Successfully GetContentSummary " << *path << " fileSize " << _result->getFileSize() << " fileCount "
            << _result->getFileCount() << " directoryCount " << _result->getDirectoryCount() << " dur "
            << timer.elapsed2();
  }
}

void QvfsxCreateSymlinkOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // Credentials are applied before both paths are resolved. The target is resolved first, so if
  // neither path resolves, it is the target that stops the call.
  frame.applyCredentials(*_options);
  auto target = frame.resolve(_options->getTarget());
  if (target == nullptr) return;
  auto link = frame.resolve(_options->getLink());
  if (link == nullptr) return;
  bool createParent = _options->isCreateParent();
  QvfsxCreateSymlinkCall call;
  call.setPath(link);
  // The link gets the resolved target, not the text the caller wrote.
  call.setTarget(target);
  call.setCreateParent(createParent);
  call.execute(frame.ctx());
  // The result is taken over before success is checked, on failure too.
  _result = call.getResult();
  // Both outcomes share this text, which is built whatever the log level is.
  std::string what = "CreateSymlink linkPath " + *link + " to targetPath " + *target + " createParent " +
                     qvfsxFlagText(createParent);
  if (frame.succeeded()) {
    VLOG(3) << what;
  } else {
    VLOG(3) << frame.failure("Failed " + what);
  }
}

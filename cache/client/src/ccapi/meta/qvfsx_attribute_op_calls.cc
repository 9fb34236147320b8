// Rename, and the attribute changes, which on the cache only drop the path's cached metadata.
#include "call/qvfsx_delete_meta_call.h"
#include "call/qvfsx_rename_call.h"
#include "ccapi/common/qvfsx_op_call_frame.h"
#include "ccapi/meta/qvfsx_meta_op_calls.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_store_config.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_path.h"
#include "core/vev2_glog.h"

namespace {

// Callers check frame.ok() first, as the store is dereferenced here without a test. A missing
// runtime or session configuration counts as strict metadata being off.
bool metaStrictEnabled(const QvfsxOpCallFrame& frame) {
  const auto& runtime = frame.store()->getClientMain();
  auto config = runtime != nullptr ? runtime->getClientSessionConfig() : nullptr;
  return config != nullptr && config->getMetaStrictEnable();
}

// The owner, group, permission and times are changed on the backend by the unified store; here
// the cached metadata of the path and below is dropped (with the parent's sync record) when
// strict metadata is on, and nothing is done otherwise.
bool dropCachedMeta(const QvfsxOpCallFrame& frame, const QvoPathedOptions& options, const char* skipName,
                    const char* name) {
  // This check comes before the path is resolved, so with strict metadata off the answer is true
  // whatever the path is.
  if (!metaStrictEnabled(frame)) {
    VLOG(3) << "Skip " << skipName << " with deleteMeta due to metaStrictEnable false";
    return true;
  }
  auto path = frame.start(options);
  if (path == nullptr) return false;
  VLOG(3) << name << " " << *path;
  CommonTimer timer;
  QvfsxDeleteMetaCall call;
  call.setPath(path);
  call.setRecursive(true);
  call.setInvalidateParent(true);
  call.execute(frame.ctx());
  // The delete call reports through the frame's context, so a failure to drop the cached entries
  // makes the whole attribute call return false.
  if (!frame.succeeded()) {
    VLOG(3) << frame.failure(std::string("Failed to ") + name + " " + *path);
    return false;
  }
  VLOG(3) << "Successfully " << name << " " << *path << " dur " << timer.elapsed2();
  return true;
}

}  // namespace

void QvfsxRenameOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // Credentials are applied once, before either path is resolved, and both paths must resolve
  // before the cache is called.
  frame.applyCredentials(*_options);
  auto src = frame.resolvePath(_options->getOldPath());
  if (src == nullptr) return;
  auto dst = frame.resolvePath(_options->getNewPath());
  if (dst == nullptr) return;
  // The cache call takes the paths as text; src and dst themselves are still needed for the bucket
  // names in the log.
  auto srcText = src->toString();
  auto dstText = dst->toString();
  // These five settings have both a string key and a typed value, and the helper is given the two.
  // Each resolved value is kept in a local that goes to the call and to the log, so the log shows
  // what the cache was asked to do.
  bool atomic = qvfsxFlagOf(*_options, "QVO_RENAME_OPTS_IS_ATOMIC_RENAME", _options->isAtomic());
  bool ignoreHidden = qvfsxFlagOf(*_options, "QVO_RENAME_OPTS_IS_IGNORE_HIDDEN", _options->isIgnoreHidden());
  bool appendName = qvfsxFlagOf(*_options, "QVO_RENAME_OPTS_APPEND_NAME", _options->isAppendName());
  int32_t batchSize = qvfsxInt32Of(*_options, "QVO_RENAME_OPTS_BATCH_SIZE", _options->getBatchSize());
  bool prefixMove = qvfsxFlagOf(*_options, "QVO_RENAME_OPTS_IS_PREFIX_MOVE", _options->isPrefixMove());
  QvfsxRenameCall call;
  call.setSrcPath(srcText);
  call.setDstPath(dstText);
  call.setAppendName(appendName);
  call.setIgnoreHidden(ignoreHidden);
  call.setPrefixMove(prefixMove);
  call.setBatchSize(batchSize);
  call.setAtomicRename(atomic);
  call.execute(frame.ctx());
  // The result is taken before success is checked, so on failure it is whatever the call holds.
  _result = call.getResult();
  // Joining the route text costs several strings, so it is not built unless level 3 is on. Work
  // that must happen on every rename belongs above this return.
  if (!VLOG_IS_ON(3)) return;
  std::string route = *srcText + " in srcBucket " + QvoStrUtil::toPrint(src->getBucket()) + " to dstPath " +
                      *dstText + " in dstBucket " + QvoStrUtil::toPrint(dst->getBucket());
  if (frame.succeeded()) {
    VLOG(3) << "Rename srcPath " << route << " atomic " << qvfsxFlagText(atomic) << " ignoreHidden "
            << qvfsxFlagText(ignoreHidden) << " appendName " << qvfsxFlagText(appendName) << " batchSize "
            << batchSize << " prefixMove " << qvfsxFlagText(prefixMove);
  } else {
    VLOG(3) << frame.failure("Failed rename " + route + " batchSize " + std::to_string(batchSize) +
                             " prefixMove " + qvfsxFlagText(prefixMove));
  }
}

void QvfsxSetOwnerOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // Only the path in the options is used here, not the new owner. True means either that the
  // cached metadata was dropped or that strict metadata is off.
  _result = dropCachedMeta(frame, *_options, "setOwner", "SetOwner");
}

void QvfsxSetPermissionOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // The two names matter just for the log: the first goes into the skip line, the second into the
  // lines about the work and its outcome.
  _result = dropCachedMeta(frame, *_options, "setPermission", "SetPermission");
}

void QvfsxSetTimesOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  if (!frame.ok()) return;
  // The new times are not handed to the cache either; the delete call receives a path and two
  // flags.
  _result = dropCachedMeta(frame, *_options, "setTimes", "SetTimes");
}

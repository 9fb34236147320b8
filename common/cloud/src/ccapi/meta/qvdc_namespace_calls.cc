/*
 * Carries out mkdir, mknod, remove and rename as requests on an object store. Each execute sets
 * the call up, resolves its path to a bucket and key, and hands the work to an inner call; remove
 * and rename first merge per-call option keys, and mknod first probes the path. The steps share
 * the handle context held by the CallSetup: a step that fails leaves its status there, and later
 * steps run only after a check. _result starts false and turns true only after the last check, so
 * every early return reports failure.
 */
#include "ccapi/meta/qvdc_namespace_calls.h"

#include <string>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/meta/call/qvdc_copy_path_call.h"
#include "core/meta/call/qvdc_create_dir_inner_call.h"
#include "core/meta/call/qvdc_delete_path_call.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

namespace {

// These keys are matched by exact text in the scanOptions callbacks of remove and rename. A value
// found under one of them replaces the start value taken from a typed getter, the store context or
// a plain false.
constexpr const char* kRemoveIgnoreHiddenKey = "QVO_REMOVE_OPTS_IS_IGNORE_HIDDEN";
constexpr const char* kRemoveWithVersionsKey = "QVO_REMOVE_OPTS_IS_DELETE_WITH_VERSIONS";
// Rename reads this key too, although its text says REMOVE, so a change here reaches both
// operations.
constexpr const char* kQuietKey = "QVO_REMOVE_OPTS_IS_QUIET";
constexpr const char* kListTypeKey = "QVO_LIST_OPTS_TYPE";
constexpr const char* kPrefixMoveKey = "QVO_RENAME_OPTS_IS_PREFIX_MOVE";
constexpr const char* kBatchSizeKey = "QVO_RENAME_OPTS_BATCH_SIZE";
constexpr const char* kAppendNameKey = "QVO_RENAME_OPTS_APPEND_NAME";
constexpr const char* kRenameIgnoreHiddenKey = "QVO_RENAME_OPTS_IS_IGNORE_HIDDEN";
constexpr const char* kAtomicKey = "QVO_RENAME_OPTS_IS_ATOMIC_RENAME";
constexpr const char* kClearSrcVersionsKey = "QVO_RENAME_OPTS_CLEAR_SRC_VERSIONS";
// A "*" is a legal key character: patterns are expanded only when the caller asks for it.
constexpr const char* kRemoveGlobKey = "QVO_REMOVE_OPTS_IS_GLOB";
constexpr const char* kRenameGlobKey = "QVO_RENAME_OPTS_IS_GLOB";

// The call's bucket and key, or false (status in ctx) when the path does not resolve.
struct Target {
  QvoSharedString bucket;
  QvoSharedString key;
};
// Fills `out` only once the path has resolved; on false it is left as it was and the caller must
// return without using it.
bool resolve(const qvdc_object::CallSetup& setup, const QvoSharedString& path, Target& out) {
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, path);
  if (url == nullptr) return false;
  out.bucket = url->getBucket();
  out.key = url->getObjectKey();
  return true;
}

// Takes the code and message from the context, so it must run before anything resets that status.
void traceFailure(const char* what, const qvdc_object::CallSetup& setup) {
  VLOG(2) << what << ", errorCode: " << setup.ctx->getErrCode() << ", errorMessage: " << text(setup.ctx->getErrMsg());
}

// False, with 4111 or the lookup's failure in ctx, when something already stands at the key.
bool pathIsFree(const qvdc_object::CallSetup& setup, const Target& at) {
  // The probe uses the list type of the store context; no per-call key reaches it.
  QvdcGetFileStatusInnerCall probe(setup.http);
  probe.setBucket(at.bucket);
  probe.setPath(at.key);
  probe.setListType(setup.ctx->getQvdcStoreContext()->getListType());
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  probe.execute(ctx);
  // The meaning is turned round here: a lookup that succeeds proves the key is taken, so an ok
  // context becomes an error.
  if (ctx->isOk()) {
    ctx->setError(QvoStatusCode::ALREADY_EXISTS, "File already exists: " + QvoStrUtil::toStrAllowingEmtpy(at.key));
    return false;
  }
  // Any other failure says nothing about whether the key is free, so it stays in the context and
  // the write is not tried.
  if (!ctx->isFileNotFound()) return false;
  // Not found is the wanted answer. The status is reset so that the probe's failure does not stay
  // behind as the status of the whole mknod.
  ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
  return true;
}

}  // namespace

void QvdcMkdirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  Target at;
  if (!resolve(setup, _options->getPath(), at)) return;
  VLOG(3) << "Create dir " << text(at.key) << " from bucket " << text(at.bucket);
  CommonTimer timer;
  QvdcCreateDirInnerCall call(setup.http);
  call.setBucket(at.bucket);
  call.setPath(at.key);
  // Parent creation and the metadata record come straight from the typed getters; unlike remove
  // and rename, mkdir scans no per-call keys.
  call.setCreateParent(_options->isCreateParent());
  call.setMetaInfo(_options->getFileMetaInfo());
  call.execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // traceFailure to print it but not to keep the pointer.
    traceFailure(("Failed to Create dir " + std::string(text(at.key)) + " from bucket " + text(at.bucket)).c_str(),
                 setup);
    return;
  }
  _result = true;
  VLOG(3) << "Successfully Create dir " << text(at.key) << " from bucket " << text(at.bucket) << " dur "
          << timer.elapsed2();
}

void QvdcMknodCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  Target at;
  if (!resolve(setup, _options->getPath(), at)) return;
  VLOG(3) << "Mknod " << text(at.key) << " from bucket " << text(at.bucket);
  CommonTimer timer;
  // An empty node must not wipe the data of a file (or hide a directory) already at the path;
  // the vendor store also refuses the put itself when an object appeared in between.
  if (pathIsFree(setup, at)) {
    QvdcPutObjectInnerCall call(setup.http);
    call.setBucket(at.bucket);
    call.setObject(at.key);
    // The body is an empty string rather than a null pointer, which gives the object its zero
    // length.
    call.setBody(std::make_shared<std::string>());
    call.setForbidOverwrite(true);
    call.execute(setup.ctx);
  }
  // One check covers both ways to fail: pathIsFree leaves a status that is not ok whenever it
  // returns false, and the put leaves its own.
  if (!setup.ctx->isOk()) {
    traceFailure(("Failed to mknod " + std::string(text(at.key)) + " from bucket " + text(at.bucket)).c_str(), setup);
    return;
  }
  _result = true;
  VLOG(3) << "Successfully mknod " << text(at.key) << " from bucket " << text(at.bucket) << " dur "
          << timer.elapsed2();
}

void QvdcRemoveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  Target at;
  if (!resolve(setup, _options->getPath(), at)) return;
  // Recursion has no per-call key in the scan below, so the typed getter alone decides it.
  const bool recursive = _options->isRecursive();
  // The getters give start values that the scan may replace: with isQuiet() false and the quiet
  // key set to true, the call runs quiet.
  bool ignoreHidden = _options->isIgnoreHidden();
  bool withVersions = _options->isDeleteWithVersions();
  bool quiet = _options->isQuiet();
  bool glob = false;
  int32_t listType = setup.ctx->getQvdcStoreContext()->getListType();
  // The callback returns true for a key it has used and false for one it does not know. A new key
  // needs its own branch here, or it is reported as unknown.
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kRemoveIgnoreHiddenKey) {
      ignoreHidden = _options->getBool(k, false);
    } else if (k == kRemoveGlobKey) {
      glob = _options->getBool(k, false);
    } else if (k == kRemoveWithVersionsKey) {
      withVersions = _options->getBool(k, false);
    } else if (k == kQuietKey) {
      // The fallback is true here, unlike the other switches: a text that is no boolean turns
      // quiet on, whatever isQuiet() said.
      quiet = _options->getBool(k, true);
    } else if (k == kListTypeKey) {
      // An invalid text gives 1, not the store's list type: with a store value of 2 and the text
      // "abc", the call lists with type 1.
      listType = _options->getInt32(k, 1);
    } else {
      return false;
    }
    return true;
  });
  VLOG(3) << "Delete path " << text(at.key) << " from bucket " << text(at.bucket) << " recursive " << recursive
          << " ignoreHidden " << ignoreHidden << " withVersions " << withVersions << " quiet " << quiet
          << " listType " << listType;
  CommonTimer timer;
  QvdcDeletePathCall call(setup.http);
  call.setBucket(at.bucket);
  call.setPath(at.key);
  call.setDeleteWithVersions(withVersions);
  call.setRecursive(recursive);
  call.setQuiet(quiet);
  call.setListType(listType);
  call.setIgnoreHidden(ignoreHidden);
  call.setGlob(glob);
  call.execute(setup.ctx);
  if (!setup.ctx->isOk()) {
    traceFailure(("Failed to delete path " + std::string(text(at.key)) + " from bucket " + text(at.bucket)).c_str(),
                 setup);
    return;
  }
  _result = true;
  VLOG(5) << "Successfully delete path " << text(at.key) << " recursive " << recursive << " ignoreHidden "
          << ignoreHidden << " dur " << timer.elapsed2();
}

void QvdcRenameCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  Target src;
  // Both paths must resolve before anything else happens, so a bad destination ends the call with
  // the source untouched.
  if (!resolve(setup, _options->getOldPath(), src)) return;
  Target dst;
  if (!resolve(setup, _options->getNewPath(), dst)) return;
  bool atomic = _options->isAtomic();
  bool ignoreHidden = _options->isIgnoreHidden();
  bool appendName = _options->isAppendName();
  int32_t batchSize = _options->getBatchSize();
  bool prefixMove = _options->isPrefixMove();
  bool quiet = _options->isQuiet();
  // Clearing source versions and glob expansion are read from no typed getter; they stay off
  // unless their per-call keys turn them on.
  bool clearSrcVersions = false;
  bool glob = false;
  std::shared_ptr<QvdcStoreContext> storeContext = setup.ctx->getQvdcStoreContext();
  int32_t listType = storeContext->getListType();
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kQuietKey) {
      quiet = _options->getBool(k, true);
    } else if (k == kListTypeKey) {
      listType = _options->getInt32(k, 1);
    } else if (k == kPrefixMoveKey) {
      prefixMove = _options->getBool(k, false);
    } else if (k == kBatchSizeKey) {
      // An invalid text sets the batch size to 0 and does not fall back to getBatchSize().
      batchSize = _options->getInt32(k, 0);
    } else if (k == kAppendNameKey) {
      appendName = _options->getBool(k, false);
    } else if (k == kRenameIgnoreHiddenKey) {
      ignoreHidden = _options->getBool(k, false);
    } else if (k == kAtomicKey) {
      atomic = _options->getBool(k, false);
    } else if (k == kClearSrcVersionsKey) {
      clearSrcVersions = _options->getBool(k, false);
    } else if (k == kRenameGlobKey) {
      glob = _options->getBool(k, false);
    } else {
      return false;
    }
    return true;
  });
  // The lock settings always come from the store configuration, never from the record.
  std::shared_ptr<QvoAtomicRenameInfo> lockInfo;
  // This must follow the scan, because the atomic key can still switch `atomic` on or off. Without
  // an atomic rename lockInfo stays null and is not handed on.
  if (atomic) {
    lockInfo = storeContext->getAtomicRenameInfoFromOptions(setup.ctx, _options);
    // Lock settings that cannot be read end the rename here, before any copy has begun; the reason
    // stays in the context.
    if (!setup.ctx->isOk()) return;
  }
  VLOG(3) << "Rename srcPath " << text(src.key) << " in srcBucket " << text(src.bucket) << " to dstPath "
          << text(dst.key) << " in dstBucket " << text(dst.bucket) << " atomic " << atomic << " ignoreHidden "
          << ignoreHidden << " appendName " << appendName << " batchSize " << batchSize << " prefixMove "
          << prefixMove << " listType " << listType;
  // True means the move was refused. The check has to come before the call is built, since the
  // call receives only the source bucket and takes the destination as a bare key, which would
  // otherwise be looked for in the wrong bucket.
  if (qvdc_object::refuseAcrossBuckets(setup, src.bucket, dst.bucket)) return;
  CommonTimer timer;
  QvdcCopyPathCall call(setup.http);
  call.setBucket(src.bucket);
  call.setSrcPath(src.key);
  call.setDstPath(dst.key);
  call.setBatchSize(batchSize);
  call.setIgnoreHidden(ignoreHidden);
  call.setAppendName(appendName);
  call.setGlob(glob);
  call.setPrefixMove(prefixMove);
  call.setQuiet(quiet);
  call.setListType(listType);
  // Cleaning the source is what makes this copy a move; without it both paths would remain.
  call.setCleanSrc(true);
  call.setCleanSrcVersions(clearSrcVersions);
  call.setAtomic(atomic);
  if (atomic) call.setAtomicRenameInfo(lockInfo);
  call.execute(setup.ctx);
  // Built before the status check because the failure line and the success line both print it.
  const std::string moved = std::string(text(src.key)) + " in srcBucket " + text(src.bucket) + " to dstPath " +
                            text(dst.key) + " in dstBucket " + text(dst.bucket) + " batchSize " +
                            std::to_string(batchSize) + " prefixMove " + (prefixMove ? "1" : "0");
  if (!setup.ctx->isOk()) {
    traceFailure(("Failed rename " + moved).c_str(), setup);
    return;
  }
  _result = true;
  VLOG(3) << "Successfully rename " << moved << " dur " << timer.elapsed2();
}

/*
 * Both calls take the same path: set up the call, resolve the path to a bucket and key, settle the
 * options, look the key up, then branch on the status found. A folder goes to a directory call,
 * whose two lists become the result. A symbolic link ends the call with an error, and anything
 * else goes to a single-object call, whose outcome becomes one entry in the success or error list.
 * A return before that branch leaves the result null, so a null result differs from one with empty
 * lists.
 */
#include "ccapi/meta/qvdc_archive_state_calls.h"

#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_meta_lookup.h"
#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/meta/call/qvdc_restore_dir_inner_call.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

namespace {

constexpr const char* kTierKey = "QVO_SET_STORAGE_POLICY_OPTS_RESTORE_TIER";

// The context's failure as an entry of the error list.
std::shared_ptr<QvoErrorPath> failureOf(const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& key) {
  // Takes the code and message as they stand now, so it has to run while the context still holds
  // the failure.
  return std::make_shared<QvoErrorPath>(ctx->getErrCode(), QvoStrUtil::toPtr(QvoStrUtil::toCStr(ctx->getErrMsg())),
                                        QvoStrUtil::toPtr(QvoStrUtil::toCStr(key)));
}

}  // namespace

void QvdcRestoreCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Cleared first, so that an early return below cannot leave the result of a previous run in
  // place.
  _result = nullptr;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const int32_t days = _options->getDays();
  QvoSharedString tier = QvoStrUtil::toPtr();
  // The callback takes the tier key and answers true; for other keys it answers false, meaning
  // they are not its own. It writes to the local tier by reference, which both the directory and
  // the object branch read afterwards.
  const qvdc_meta::StatusSettings how = qvdc_meta::settleForStore(setup, *_options, [&](const std::string& k) {
    if (k != kTierKey) return false;
    tier = QvoStrUtil::toPtr(_options->getString(k, ""));
    return true;
  });
  VLOG(3) << "Restore " << text(key) << " from bucket " << text(bucket) << " days " << days;
  auto found = qvdc_meta::lookUp(setup, bucket, key, how);
  if (found == nullptr) return;
  // This is the same context object as setup.ctx, so a failure that an inner call records here is
  // what the setup.ctx->isOk() test further down sees.
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  if (found->getIsFolder()) {
    QvdcRestoreDirInnerCall dir(setup.http);
    dir.setBucket(bucket);
    dir.setPath(key);
    dir.setDays(days);
    dir.setTier(tier);
    dir.setListType(how.listType);
    dir.execute(objectCtx);
    // The lists are the result whatever status the directory call left.
    _result = std::make_shared<QvoRestoreResult>();
    _result->setSuccessPaths(dir.getResponse()->getRestoreResultList());
    _result->setErrorPaths(dir.getResponse()->getSkipResultList());
    return;
  }
  // The refusal comes before a result is made, so the caller gets the error in the context and a
  // null result.
  if (found->getIsSymlink()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support restore symlink");
    return;
  }
  QvdcRestoreObjectInnerCall file(setup.http);
  file.setBucket(bucket);
  file.setObject(key);
  file.setDays(days);
  file.setTier(tier);
  file.execute(objectCtx);
  auto result = std::make_shared<QvoRestoreResult>();
  // One key gives exactly one entry. If key "a/b" fails with code 3005, the success list stays
  // empty and the error list holds 3005, the message and "a/b". The context's error is not cleared
  // here, so the failure shows in both places.
  if (setup.ctx->isOk()) {
    result->getSuccessPaths()->push_back(QvoStrUtil::toPtr(QvoStrUtil::toCStr(key)));
  } else {
    result->getErrorPaths()->push_back(failureOf(setup.ctx, key));
  }
  _result = result;
}

void QvdcUnarchiveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = nullptr;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const int32_t code = _options->getStorageClass();
  const qvdc_meta::StatusSettings how = qvdc_meta::settleForStore(setup, *_options);
  VLOG(3) << "Unarchive " << text(key) << " from bucket " << text(bucket);
  // The class code is turned into a name once, by the store's dialect, and both the directory and
  // the file branch use that name.
  const QvoSharedString storageClass =
      setup.isVendor() ? QvdcStoreContext::fromStorageClass(code) : QvdcStoreContext::fromS3StorageClass(code);
  auto found = qvdc_meta::lookUp(setup, bucket, key, how);
  if (found == nullptr) return;
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  if (found->getIsFolder()) {
    QvdcUnarchiveDirInnerCall dir(setup.http);
    dir.setBucket(bucket);
    dir.setPath(key);
    dir.setStorageClass(storageClass);
    dir.setListType(how.listType);
    dir.execute(objectCtx);
    // As in restore, the context is not tested first: a directory call that failed still gives a
    // result with its lists.
    _result = std::make_shared<QvoUnarchiveResult>();
    _result->setSuccessPaths(dir.getResponse()->getUnarchiveResultList());
    _result->setErrorPaths(dir.getResponse()->getSkipResultList());
    return;
  }
  if (found->getIsSymlink()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support unarchive symlink");
    return;
  }
  QvdcUnarchiveFileInnerCall file(setup.http);
  file.setBucket(bucket);
  file.setPath(key);
  file.setStorageClass(storageClass);
  file.execute(objectCtx);
  auto result = std::make_shared<QvoUnarchiveResult>();
  if (setup.ctx->isOk()) {
    // The success entry is the one the inner call reports, whereas restore builds its own from the
    // key.
    result->getSuccessPaths()->push_back(file.getResponse()->getUnarchiveResult());
  } else {
    // A refusal names itself; any other failure (the lookup or the copy) is the context's.
    const auto& skip = file.getResponse()->getSkipResult();
    // A skip record counts only when it is present and its code is not 0. With a skip code of 0
    // and a context code of 3005, the entry is built from the context and carries 3005.
    result->getErrorPaths()->push_back(skip && skip->getErrorCode() != 0 ? skip : failureOf(setup.ctx, key));
  }
  _result = result;
}

#include "ccapi/meta/qvdc_meta_calls.h"

#include <string>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kExtendedKey = "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED";
constexpr const char* kSkipListCheckKey = "QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK";
constexpr const char* kVersionsKey = "QVO_LIST_OPTS_VERSIONS";
constexpr const char* kListTypeKey = "QVO_LIST_OPTS_TYPE";

const char* text(const QvoSharedString& s) { return QvoStrUtil::toPrint(s); }

struct StatusLookup {
  bool versions = false;
  bool skipListCheck = false;
  bool lsExtended = false;
  int32_t listType = 1;
};

// Runs the status probe of one key; the response, or null with the probe's status in ctx.
std::shared_ptr<QvdcGetFileStatusInnerResponse> lookUp(const qvdc_object::CallSetup& setup,
                                                       const QvoSharedString& bucket, const QvoSharedString& key,
                                                       const StatusLookup& how) {
  QvdcGetFileStatusInnerCall call(setup.http);
  call.setBucket(bucket);
  call.setPath(key);
  call.setVersions(how.versions);
  call.setSkipListCheck(how.skipListCheck);
  call.setLsExtended(how.lsExtended);
  call.setListType(how.listType);
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  call.execute(ctx);
  if (!ctx->isOk()) return nullptr;
  return call.getResponse();
}

std::shared_ptr<QvoFileStatus> toFileStatus(const QvdcGetFileStatusInnerResponse& response,
                                            std::shared_ptr<QvoPath> path) {
  auto status = std::make_shared<QvoFileStatus>();
  status->type = response.getIsFolder() ? QVO_FILE_TYPE_DIRECTORY : QVO_FILE_TYPE_FILE;
  status->length = response.getIsFolder() ? 0 : response.getSize();
  status->path = std::move(path);
  status->mtime = response.getModifyTime();
  status->etag = response.getEtag();
  status->checksumCrc64 = response.getChecksumCrc64();
  status->versionId = response.getVersionId();
  status->storageClass = QvdcStoreContext::getStorageClass(response.getStorageClass());
  status->restoreStatus = response.getRestoreStatus();
  status->restoreExpires = response.getRestoreExpires();
  status->objectType = response.getObjectType();
  return status;
}

}  // namespace

// ---- status of a path ----

void QvdcGetFileStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = nullptr;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  StatusLookup how;
  how.versions = _options->isVersions();
  how.skipListCheck = _options->isSkipListCheck();
  how.lsExtended = _options->isLsExtended();
  how.listType = setup.ctx->getQvdcStoreContext()->getListType();
  const QvoSharedString bucket = url->getBucket();
  const QvoSharedString key = url->getObjectKey();
  VLOG(3) << "GetFileStatus " << text(key) << " from bucket " << text(bucket);
  auto response = lookUp(setup, bucket, key, how);
  if (response == nullptr) return;
  std::shared_ptr<QvoPath> path = url;
  if (response->getIsSymlink() && how.lsExtended && setup.isVendor()) {
    // The link is followed once: the status is its target's, under the target's path.
    QvdcVosGetSymlinkCall link(setup.http);
    link.setBucket(bucket);
    link.setObject(key);
    link.execute(setup.ctx);
    if (!setup.ctx->isOk()) return;
    QvoSharedString target = link.getResponse()->getTarget();
    if (QvoStrUtil::isEmpty(target)) {
      setup.ctx->setError(QvoStatusCode::INVALID_VALUE, std::string("symlink target is empty: ") + text(key));
      return;
    }
    auto targetText =
        std::make_shared<std::string>(std::string(text(url->getScheme())) + "://" + text(bucket) + "/" + *target);
    std::shared_ptr<QvdcUrl> targetUrl = qvdc_object::resolvePath(setup, targetText);
    if (targetUrl == nullptr) return;
    response = lookUp(setup, bucket, target, how);
    if (response == nullptr) return;
    path = targetUrl;
  }
  _result = toFileStatus(*response, std::move(path));
}

// ---- archive ----

void QvdcArchiveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = nullptr;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const int32_t code = _options->getStorageClass();

  StatusLookup how;
  how.lsExtended = true;
  how.listType = setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kExtendedKey) {
      how.lsExtended = _options->getBool(k, false);
    } else if (k == kSkipListCheckKey) {
      how.skipListCheck = _options->getBool(k, false);
    } else if (k == kVersionsKey) {
      how.versions = _options->getBool(k, false);
    } else if (k == kListTypeKey) {
      how.listType = _options->getInt32(k, 1);
    } else {
      return false;
    }
    return true;
  });
  VLOG(3) << "Archive " << text(key) << " from bucket " << text(bucket);
  QvoSharedString storageClass =
      setup.isVendor() ? QvdcStoreContext::fromStorageClass(code) : QvdcStoreContext::fromS3StorageClass(code);

  auto response = lookUp(setup, bucket, key, how);
  if (response == nullptr) return;
  if (!response->getIsFolder() && response->getIsSymlink()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support archive symlink");
    return;
  }
  if (response->getIsFolder()) {
    QvdcArchiveDirInnerCall dir(setup.http);
    dir.setBucket(bucket);
    dir.setPath(key);
    dir.setStorageClass(storageClass);
    dir.setListType(how.listType);
    dir.execute(setup.ctx);
    // The lists are the result whatever status the directory call left.
    _result = std::make_shared<QvoArchiveResult>();
    _result->setSuccessPaths(dir.getResponse()->getArchiveResultList());
    _result->setErrorPaths(dir.getResponse()->getSkipResultList());
    return;
  }
  QvdcArchiveFileInnerCall file(setup.http);
  file.setBucket(bucket);
  file.setPath(key);
  file.setStorageClass(storageClass);
  file.execute(setup.ctx);
  _result = std::make_shared<QvoArchiveResult>();
  if (setup.ctx->isOk()) {
    _result->getSuccessPaths()->push_back(file.getResponse()->getArchiveResult());
  } else {
    _result->getErrorPaths()->push_back(file.getResponse()->getSkipResult());
  }
}

// ---- symbolic link ----

void QvdcCreateSymlinkCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> link = qvdc_object::resolvePath(setup, _options->getLink());
  if (link == nullptr) return;
  std::shared_ptr<QvdcUrl> target = qvdc_object::resolvePath(setup, _options->getTarget());
  if (target == nullptr) return;
  const QvoSharedString linkKey = link->getObjectKey();
  const QvoSharedString linkBucket = link->getBucket();
  const QvoSharedString targetKey = target->getObjectKey();
  const QvoSharedString targetBucket = target->getBucket();
  VLOG(3) << "Create symlink " << text(linkKey) << " in bucket " << text(linkBucket) << " to targetPath "
          << text(targetKey) << " in targetBucket " << text(targetBucket);
  if (qvdc_object::refuseOtherDialect(setup, "CreateSymlink")) return;
  if (!QvoStrUtil::equals(linkBucket, targetBucket)) {
    // The request names the target by its key alone: a target of another bucket would silently
    // become the same key in the link's bucket.
    setup.ctx->setError(QvoStatusCode::SYMLINK_ACROSS_STORES,
                        "symlink target should be in the bucket of the link, linkBucket: " +
                            std::string(text(linkBucket)) + ", targetBucket: " + text(targetBucket));
    return;
  }
  CommonTimer timer;
  QvdcVosPutSymlinkCall call(setup.http);
  call.setBucket(linkBucket);
  call.setObject(linkKey);
  call.setTarget(targetKey);
  call.execute(setup.ctx);
  if (setup.ctx->isOk()) {
    _result = true;
    VLOG(3) << "Successfully Create symlink " << text(linkKey) << " from bucket " << text(linkBucket)
            << " to targetPath " << text(targetKey) << " in targetBucket " << text(targetBucket) << " dur "
            << timer.elapsed2();
    return;
  }
  VLOG(2) << "Failed to Create symlink " << text(linkKey) << " from bucket " << text(linkBucket) << " to targetPath "
          << text(targetKey) << " in targetBucket " << text(targetBucket) << ", errorCode: " << setup.ctx->getErrCode()
          << ", errorMessage: " << text(setup.ctx->getErrMsg());
}

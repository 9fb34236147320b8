/*
 * Answers three questions about one path: its status with a link followed, its status with a link
 * shown as such, and where a link points. The calls share one course: set up, resolve the path to
 * bucket and key, ask the store through the qvdc_meta helpers, then build _result. Both status
 * calls take their settings from settingsOf and copy the response with fill, which leaves path and
 * type to them because those two depend on how a link is treated. Failures are left in the call's
 * context and logged on the way out.
 */
#include "ccapi/meta/qvdc_file_status_calls.h"

#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_file_metadata.h"
#include "core/vev2_glog.h"

namespace {

using qvdc_meta::text;

// The status of the bucket's root: a directory, nothing asked of the store.
std::shared_ptr<QvoFileStatus> rootStatus(std::shared_ptr<QvoPath> url) {
  // Length and mtime are set to 0 because there is no response to take them from; storageState
  // gets the same value as in fill, so the root matches looked-up entries there.
  auto status = std::make_shared<QvoFileStatus>();
  status->path = std::move(url);
  status->type = QVO_FILE_TYPE_DIRECTORY;
  status->length = 0;
  status->mtime = 0;
  status->storageState = 2;
  return status;
}

bool isRoot(const QvoPath& url) { return QvoStrUtil::toStrAllowingEmtpy(url.getPath()) == "/"; }

// The fields a lookup's response gives every status; path and type are the caller's.
void fill(QvoFileStatus& status, const QvdcGetFileStatusInnerResponse& response, bool vendor) {
  // A missing ETag becomes an empty string, so a status that went through here has an etag pointer
  // that can be dereferenced.
  status.etag = response.getEtag() ? response.getEtag() : std::make_shared<std::string>();
  status.versionId = response.getVersionId();
  status.mtime = response.getModifyTime();
  // The two dialects name their storage classes differently, hence the two mappings. Without a
  // name the status keeps the default of its field.
  const QvoSharedString& storageClass = response.getStorageClass();
  if (!QvoStrUtil::isEmpty(storageClass)) {
    status.storageClass =
        vendor ? QvdcStoreContext::getStorageClass(storageClass) : QvdcStoreContext::getS3StorageClass(storageClass);
  }
  status.checksumCrc64 = response.getChecksumCrc64();
  status.length = response.getSize();
  status.restoreStatus = response.getRestoreStatus();
  status.restoreExpires = response.getRestoreExpires();
  status.storageState = 2;
  status.objectType = response.getObjectType();
  // The store's own values are in place by now, and the record is laid over them. With a store
  // time of 5000 and a record mtime of 3000 the status shows 3000; with a record mtime of -1 it
  // stays at 5000. An object without a record ends here, its owner, group and permission left at
  // their defaults.
  const std::shared_ptr<QvoFileMetaInfo>& meta = response.getMetaInfo();
  if (meta == nullptr) return;
  // -1 stands for a time the record does not hold.
  if (meta->getMtime() != -1) status.mtime = meta->getMtime();
  status.owner = meta->getOwner();
  status.group = meta->getGroup();
  status.permission = meta->getPermission();
  if (meta->getAtime() != -1) status.atime = meta->getAtime();
  status.replication = meta->getReplication();
  status.blockSize = meta->getBlockSize();
  status.aclSpec = meta->getAclSpec();
  status.xattrs = meta->getXAttrs();
}

void logSuccess(const char* operation, const QvoSharedString& key, const QvoSharedString& bucket,
                const QvdcGetFileStatusInnerResponse& r, const CommonTimer& timer) {
  // The key is the path asked for, while the values come from the response, which after a followed
  // link is the target's.
  VLOG(3) << "Successfully " << operation << " " << text(key) << " from bucket " << text(bucket) << " etag "
          << text(r.getEtag()) << " versionId " << text(r.getVersionId()) << " modifyTime " << r.getModifyTime()
          << " size " << r.getSize() << " isFolder " << r.getIsFolder() << " storageClass "
          << text(r.getStorageClass()) << " checksumCrc32 " << text(r.getChecksumCrc32()) << " checksumCrc64 "
          << text(r.getChecksumCrc64()) << " restoreStatus " << r.getRestoreStatus() << " dur " << timer.elapsed2();
}

// Start values from the record, replaced by the per-call keys.
template <typename Options>
qvdc_meta::StatusSettings settingsOf(const Options& options, const qvdc_object::CallSetup& setup) {
  // The list type is a setting of the store and not of the options, so it is read from the
  // context. settle has to stay last: an assignment after it would undo what the per-call keys
  // changed.
  qvdc_meta::StatusSettings settings;
  settings.versions = options.isVersions();
  settings.lsExtended = options.isLsExtended();
  settings.skipListCheck = options.isSkipListCheck();
  settings.listType = setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_meta::settle(options, settings);
  return settings;
}

void logStart(const char* operation, const QvoSharedString& key, const QvoSharedString& bucket,
              const qvdc_meta::StatusSettings& s) {
  VLOG(3) << operation << " " << text(key) << " from bucket " << text(bucket) << " versions " << s.versions
          << " lsExtend " << s.lsExtended << " listType " << s.listType;
}

}  // namespace

// ---- file status ----

void QvdcGetFileStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  qvdc_meta::StatusSettings settings = settingsOf(*_options, setup);
  // Added by hand because settingsOf serves both status calls and does not read a block token.
  settings.blockToken = _options->getBlockToken();
  logStart("GetFileStatus", key, bucket, settings);
  // Settled before the lookup, so a status of "/" says nothing about whether the bucket can be
  // reached.
  if (isRoot(*url)) {
    _result = rootStatus(url);
    return;
  }
  CommonTimer timer;
  auto response = qvdc_meta::lookUp(setup, bucket, key, settings);
  if (response == nullptr) {
    qvdc_meta::logFailure(setup, "GetFileStatus", key, bucket);
    return;
  }
  _result = std::make_shared<QvoFileStatus>();
  _result->path = url;
  _result->type = response->getIsFolder() ? QVO_FILE_TYPE_DIRECTORY : QVO_FILE_TYPE_FILE;
  // The folder flag outranks the link flag: a response carrying both is reported as a directory
  // and not followed.
  if (!response->getIsFolder() && response->getIsSymlink()) {
    // Followed one level: the status is the target's, under the target's URI.
    QvoSharedString target = qvdc_meta::linkTarget(setup, bucket, key);
    if (target == nullptr) {
      qvdc_meta::logFailure(setup, "VosGetSymlinkCall", key, bucket);
      return;
    }
    // Versions, skipListCheck and the block token belong to the path the caller named, so they are
    // not carried over; the target is looked up with the struct's defaults for them.
    qvdc_meta::StatusSettings targetSettings;
    targetSettings.lsExtended = settings.lsExtended;
    targetSettings.listType = settings.listType;
    response = qvdc_meta::lookUp(setup, bucket, target, targetSettings);
    if (response == nullptr) {
      // The log names the link's key, though it was the target that could not be looked up.
      qvdc_meta::logFailure(setup, "GetFileStatus", key, bucket);
      return;
    }
    // Path and type were first set from the link and are replaced here, once the target's status
    // has been found.
    _result->path = qvdc_meta::linkUri(*url, target);
    // A link to a directory marker or prefix shows the directory.
    _result->type = response->getIsFolder() ? QVO_FILE_TYPE_DIRECTORY : QVO_FILE_TYPE_FILE;
  }
  // For a followed link the response is the target's by now, so size, times and ETag match the
  // path set above.
  fill(*_result, *response, setup.isVendor());
  logSuccess("GetFileStatus", key, bucket, *response, timer);
}

// ---- status of the path itself ----

void QvdcGetFileLinkStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  qvdc_meta::StatusSettings settings = settingsOf(*_options, setup);
  logStart("GetFileLinkStatus", key, bucket, settings);
  // Checked ahead of the root shortcut, so on the S3 dialect even "/" is refused. The start line
  // is already logged at this point, with the settings as the caller gave them.
  if (qvdc_object::refuseOtherDialect(setup, "GetFileLinkStatus")) return;
  if (isRoot(*url)) {
    _result = rootStatus(url);
    return;
  }
  // Only the extended lookup tells a link; versions and the extended setting are not asked for.
  settings.versions = false;
  // The two overrides come after settingsOf so that no option or per-call key can switch them
  // back. skipListCheck and the list type still follow the caller.
  settings.lsExtended = true;
  CommonTimer timer;
  auto response = qvdc_meta::lookUp(setup, bucket, key, settings);
  if (response == nullptr) {
    qvdc_meta::logFailure(setup, "GetFileLinkStatus", key, bucket);
    return;
  }
  _result = std::make_shared<QvoFileStatus>();
  _result->path = url;
  if (response->getIsFolder()) {
    _result->type = QVO_FILE_TYPE_DIRECTORY;
  } else if (response->getIsSymlink()) {
    // The lookup tells that the key is a link but not where it points, so the target takes a
    // request of its own. A failure here fails the whole status.
    QvoSharedString target = qvdc_meta::linkTarget(setup, bucket, key);
    if (target == nullptr) {
      qvdc_meta::logFailure(setup, "VosGetSymlinkCall", key, bucket);
      return;
    }
    _result->symlink = qvdc_meta::linkUri(*url, target);
    _result->type = QVO_FILE_TYPE_SYMLINK;
  } else {
    _result->type = QVO_FILE_TYPE_FILE;
  }
  // The response is still the link's own, so length, mtime and ETag describe the link object,
  // unlike in the file status call, where they are the target's.
  fill(*_result, *response, setup.isVendor());
  logSuccess("GetFileLinkStatus", key, bucket, *response, timer);
}

// ---- link target ----

void QvdcGetLinkTargetCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  VLOG(3) << "GetLinkTarget " << text(key) << " from bucket " << text(bucket);
  if (qvdc_object::refuseOtherDialect(setup, "GetLinkTarget")) return;
  CommonTimer timer;
  // No status lookup goes first: a null target is the one sign of failure here, whether the key is
  // missing or is no link.
  QvoSharedString target = qvdc_meta::linkTarget(setup, bucket, key);
  if (target == nullptr) {
    qvdc_meta::logFailure(setup, "GetLinkTarget", key, bucket);
    return;
  }
  // The target comes back as a bare key; linkUri combines it with the link's URL, and the result
  // is handed out as text.
  _result = qvdc_meta::linkUri(*url, target)->toString();
  VLOG(3) << "Successfully GetLinkTarget " << text(key) << " from bucket " << text(bucket) << " dur "
          << timer.elapsed2();
}

/*
 * Turns a status lookup into a checksum record: the path is resolved to a bucket and key, the
 * object's status is fetched, and the field matching the requested type is copied out together
 * with the size. Errors travel through the call's context, while the answer goes to _result. The
 * vendor store has its type checked before the lookup; the remaining combinations of type and
 * dialect are sorted out once a status is there.
 */
#include "ccapi/meta/qvdc_file_checksum_call.h"

#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

using qvdc_meta::text;

constexpr int32_t kCrc32 = 1;
constexpr int32_t kCrc64 = 2;
constexpr int32_t kMd5 = 3;

}  // namespace

void QvdcGetFileChecksumCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString bucket = url->getBucket();
  const QvoSharedString key = url->getObjectKey();
  const int32_t type = _options->getChecksumType();
  // The store's list type is set before settle runs, so that keys carried by this call's own
  // options can still replace it.
  qvdc_meta::StatusSettings settings;
  settings.listType = setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_meta::settle(*_options, settings);
  VLOG(3) << "GetFileChecksum " << text(key) << " from bucket " << text(bucket) << " checksumType " << type
          << " versions " << settings.versions << " lsExtend " << settings.lsExtended << " listType "
          << settings.listType << " skipListCheck " << settings.skipListCheck;
  const bool vendor = setup.isVendor();
  const bool known = type == kCrc32 || type == kCrc64 || type == kMd5;
  // On the S3 dialect a type such as 7 passes this test and is refused by the last branch of the
  // value selection, after the lookup.
  if (vendor && !known) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED,
                        "The checksum type " + std::to_string(type) + " is not supported.");
    return;
  }
  if (!vendor && type == kCrc64) {
    VLOG(3) << "The checksum type " << type << " is not supported for non-vos, fallback to etag";
  }

  CommonTimer timer;
  auto response = qvdc_meta::lookUp(setup, bucket, key, settings);
  if (response == nullptr) {
    qvdc_meta::logFailure(setup, "GetFileChecksum", key, bucket);
    return;
  }
  if (response->getIsFolder()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "The path is a folder.");
    _result = nullptr;
    return;
  }
  if (response->getIsSymlink()) {
    // Followed once: the checksum and size are the target's.
    QvoSharedString target = qvdc_meta::linkTarget(setup, bucket, key);
    if (target == nullptr) {
      qvdc_meta::logFailure(setup, "VosGetSymlinkCall", key, bucket);
      return;
    }
    // The target gets fresh settings: the extended flag and list type carry over, while versions
    // and skipListCheck keep the struct's defaults. The response is then replaced, so what is read
    // below describes the target.
    qvdc_meta::StatusSettings targetSettings;
    targetSettings.lsExtended = settings.lsExtended;
    targetSettings.listType = settings.listType;
    response = qvdc_meta::lookUp(setup, bucket, target, targetSettings);
    if (response == nullptr) {
      // Logged under the link's key, the path the caller asked for, although the failed lookup was
      // for the target.
      qvdc_meta::logFailure(setup, "GetFileStatus", key, bucket);
      return;
    }
  }

  QvoSharedString value;
  if (type == kCrc32) {
    value = response->getChecksumCrc32();
  } else if (type == kMd5) {
    value = response->getChecksumMd5();
  } else if (type == kCrc64 && vendor) {
    value = response->getChecksumCrc64();
  } else if (type == kCrc64) {
    // Reached for CRC-64 on the S3 dialect alone, because the branch before it has already taken
    // the vendor case.
    VLOG(3) << "The checksum type " << type << " is not supported for non-vos, fallback to etag";
    value = response->getEtag();
  } else {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "The checksum type is not supported.");
    return;
  }
  // The record keeps the type that was asked for, so a request for type 2 on the S3 dialect gives
  // type 2 with the ETag as its value.
  _result = std::make_shared<QvoObjectChecksum>(response->getSize(), type, value);
  const auto& r = *response;
  VLOG(3) << "Successfully GetFileChecksum " << text(key) << " from bucket " << text(bucket) << " etag "
          << text(r.getEtag()) << " versionId " << text(r.getVersionId()) << " modifyTime " << r.getModifyTime()
          << " size " << r.getSize() << " isFolder " << r.getIsFolder() << " isSymlink " << r.getIsSymlink()
          << " storageClass " << text(r.getStorageClass()) << " checksumCrc32 " << text(r.getChecksumCrc32())
          << " checksumCrc64 " << text(r.getChecksumCrc64()) << " checksumMd5 " << text(r.getChecksumMd5())
          << " restoreStatus " << r.getRestoreStatus() << " dur " << timer.elapsed2();
}

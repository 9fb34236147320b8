/*
 * Turns the HTTP headers of object get, head and metadata replies into response fields, and checks
 * that a downloaded body has the promised length. Despite its name, each parseXml here reads
 * headers and no XML. For a get, parseXml must run before parseBodyView, because it stores the
 * Content-Length in size_, which checkLength compares with the body. rangeEndsObject depends on
 * contentRange_ from the same step. The head responses keep the storage class, and the archive
 * tests compare against that stored value.
 */
#include "core/object/response/qvdc_get_object_response.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_file_metadata.h"
#include "core/vev2_glog.h"

namespace {

using Headers = QvoHttpHeaderMap;

QvoSharedString str(Headers& headers, const char* name) {
  return QvdcObjectUtils::getHeaderStr(headers, name, QvoStrUtil::toPtr());
}

// The name is dereferenced, so it must not be null; def is what a missing header gives.
QvoSharedString str(Headers& headers, const QvoSharedString& name, const QvoSharedString& def) {
  return QvdcObjectUtils::getHeaderStr(headers, *name, def);
}

// Restore header: bit 1 while a restore runs, bit 2 once the copy is available.
int32_t restoreBits(const Headers& headers, const char* name, int32_t state) {
  auto it = headers.find(name);
  // A missing header gives 0 rather than the passed state, so a reused response does not keep the
  // restore bits of an earlier object.
  if (it == headers.end() || it->second == nullptr) return 0;
  if (it->second->find("true") != std::string::npos) return state | 1;
  if (it->second->find("false") != std::string::npos) return state | 2;
  return state;
}

}  // namespace

// True when the reply's range starts at offset, holds exactly the received bytes and stops at the
// object's last byte. With offset 100 and 100 bytes received, "bytes 100-199/200" passes: 199 -
// 100 + 1 = 100 and 199 + 1 = 200. With "/500" it fails, because more of the object follows.
bool QvdcGetObjectInnerResponse::rangeEndsObject(int64_t offset, uint64_t received) const {
  if (QvoStrUtil::isEmpty(contentRange_) || contentRange_->rfind("bytes ", 0) != 0) return false;
  const std::string bounds = contentRange_->substr(6);
  const size_t dash = bounds.find('-'), slash = bounds.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  int64_t first = 0, last = 0, total = 0;
  if (!QvoStrUtil::stoll(QvoStrUtil::toPtr(bounds.substr(0, dash)), first) ||
      !QvoStrUtil::stoll(QvoStrUtil::toPtr(bounds.substr(dash + 1, slash - dash - 1)), last) ||
      !QvoStrUtil::stoll(QvoStrUtil::toPtr(bounds.substr(slash + 1)), total)) {
    return false;
  }
  // last >= first is tested before the cast, so a reversed range cannot turn into a huge unsigned
  // length.
  return first == offset && last >= first && static_cast<uint64_t>(last - first) + 1 == received && last + 1 == total;
}

// Compares the body with the length from the headers. On a match the length also goes to the
// object status; on a mismatch size_ keeps the announced value and the status gets the caller's
// code.
void QvdcGetObjectInnerResponse::checkLength(std::string_view view, int32_t code, const char* dialect) {
  const int64_t n = static_cast<int64_t>(view.size());
  // A size_ of zero or less gives nothing to compare with, so a body of any length is accepted and
  // its real length is stored.
  if (size_ <= 0 || n == size_) {
    size_ = n;
    getObjectStatus()->setLength(n);
    return;
  }
  std::string message = std::string(dialect) + " response length " + std::to_string(n) +
                        " does not equal to request length " + std::to_string(size_);
  LOG(WARNING) << message;
  setStatus(code, QvoStrUtil::moveToPtr(std::move(message)));
}

void QvdcVosGetObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcVosUtils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  modifyTime_ = QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified");
  versionId_ = str(headers, "x-vos-version-id");
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
  contentRange_ = str(headers, "Content-Range");
}

void QvdcVosGetObjectResponse::parseBodyView(std::string_view view) {
  // Longer bodies get this code as well as shorter ones. The S3 response reports the same mismatch
  // as INVALID_ARGUMENT, so code that reacts to it has to know both.
  checkLength(view, QvoStatusCode::SHORT_REPLY, "Vos");
}

// Sets neither modifyTime_ nor checksumCrc64_, unlike the VOS version; both keep the values they
// had.
void QvdcS3GetObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcS3Utils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  versionId_ = str(headers, "x-amz-version-id");
  contentRange_ = str(headers, "Content-Range");
}

void QvdcS3GetObjectResponse::parseBodyView(std::string_view view) {
  checkLength(view, QvoStatusCode::INVALID_ARGUMENT, "S3");
}

bool QvdcHeadObjectInnerResponse::isArchive() const { return QvoStrUtil::equals(storageClass_, STORAGE_CLASS_ARCHIVE); }

bool QvdcHeadObjectInnerResponse::isColdArchive() const {
  return QvoStrUtil::equals(storageClass_, STORAGE_CLASS_COLD_ARCHIVE);
}

bool QvdcHeadObjectInnerResponse::isDeepColdArchive() const {
  return QvoStrUtil::equals(storageClass_, STORAGE_CLASS_DEEP_COLD_ARCHIVE);
}

void QvdcVosHeadObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcVosUtils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  lastModifyTime_ = QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified");
  versionId_ = str(headers, "x-vos-version-id");
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
  restoreState_ = restoreBits(headers, "x-vos-restore", restoreState_);
  auto restore = headers.find("x-vos-restore");
  if (restore != headers.end() && !QvoStrUtil::isEmpty(restore->second)) {
    // A value such as ongoing-request="false", expiry-date="X" splits into two pieces, the second
    // being "X" with its quotes. Without an expiry date there are not two pieces and expires_
    // stays as it was.
    auto pieces = QvoStrUtil::splitString(*restore->second, "expiry-date=");
    if (pieces != nullptr && pieces->size() == 2 && !QvoStrUtil::isEmpty(pieces->at(1))) {
      std::string expires = *pieces->at(1);
      // Only the opening quote is tested and the last character goes with it: five characters
      // "abc" become substr(1, 3), which is abc.
      if (expires.size() > 2 && expires.front() == '"') expires = expires.substr(1, expires.size() - 2);
      expires_ = QvoStrUtil::moveToPtr(std::move(expires));
    }
  }
  nextPosition_ = str(headers, "x-vos-next-append-position");
  // Decided by the header's absence, not by the text read above, so a value that was sent is never
  // replaced.
  if (headers.find("x-vos-next-append-position") == headers.end()) nextPosition_ = QvoStrUtil::toPtr("0");
  storageClass_ = str(headers, VOS_STORAGE_CLASS_KEY, STORAGE_CLASS_STANDARD);
  checksumCrc32_ = str(headers, VOS_CHECKSUM_CRC32_KEY, QvoStrUtil::toPtr());
  checksumMd5_ = str(headers, "Content-MD5");
  auto type = str(headers, "x-vos-object-type");
  if (headers.find("x-vos-object-type") == headers.end()) type = VOS_TYPE_NORMAL;
  // Codes are 1 appendable, 2 multipart and 3 symlink; a normal object and an unknown type both
  // give 0.
  objectType_ = QvoStrUtil::equals(type, VOS_TYPE_APPENDABLE)  ? 1
                : QvoStrUtil::equals(type, VOS_TYPE_MULTIPART) ? 2
                : QvoStrUtil::equals(type, VOS_TYPE_SYMLINK)   ? 3
                                                                : 0;
  auto meta = str(headers, VOS_META_TARVO_KEY, QvoStrUtil::toPtr());
  if (!QvoStrUtil::isEmpty(meta)) {
    // The parser gets a context of its own, so bad metadata is logged but does not fail the head
    // request itself.
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    metaInfo_ = QvdcVosUtils::fileMetaInfoFromJsonString(ctx, meta);
    if (!ctx->isOk()) LOG(ERROR) << "Failed to parse json QvoString: " << *meta;
  }
}

bool QvdcS3HeadObjectResponse::isArchive() const { return QvoStrUtil::equals(storageClass_, "GLACIER"); }

void QvdcS3HeadObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcS3Utils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  lastModifyTime_ = QvdcS3Utils::getHeaderTimeStamp(headers, "Last-Modified");
  restoreState_ = restoreBits(headers, "x-amz-restore", restoreState_);
  // S3 leaves this header out for standard objects, so absence has to mean the standard class.
  storageClass_ = str(headers, S3_STORAGE_CLASS_KEY, S3_STORAGE_CLASS_STANDARD);
  checksumCrc32_ = str(headers, S3_CHECKSUM_CRC32_KEY, QvoStrUtil::toPtr());
  // The record the S3 put and copy write, read back so that a change of one field keeps the rest.
  auto meta = str(headers, S3_META_TARVO_KEY, QvoStrUtil::toPtr());
  if (!QvoStrUtil::isEmpty(meta)) {
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    metaInfo_ = QvdcVosUtils::fileMetaInfoFromJsonString(ctx, meta);
    if (!ctx->isOk()) LOG(ERROR) << "Failed to parse json QvoString: " << *meta;
  }
}

void QvdcVosGetObjectMetaResponse::parseXml(Headers& headers) {
  size_ = QvdcVosUtils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  modifyTime_ = QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified");
  versionId_ = str(headers, "x-vos-version-id");
  storageClass_ = str(headers, VOS_STORAGE_CLASS_KEY, STORAGE_CLASS_STANDARD);
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
}

// Server-side copies and multipart uploads.
#include "ccapi/qvfs_constant.h"
#include "core/cloudbackend/qvfs_backend_call.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/qvcom_util.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_object_operation.h"
#include "core/vev2_glog.h"

using qvfs_backend::frame;

namespace {

constexpr int32_t kPartMismatch = 3005;
constexpr int32_t kListPartsPage = 1000;

std::string printable(const QvfsStringPtr& path) {
  return path ? QvfsVosUrlParser::printable(*path) : std::string("<null>");
}

QvfsStatusPtr partMismatch(const std::string& message) { return std::make_shared<QvfsStatus>(kPartMismatch, message); }

}  // namespace

QvfsStatusPtr QvfsVosBackend::initUpload(const std::shared_ptr<QvfsBeInitUploadRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Init upload " << printable(r.path);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::initiateMultipartUploadOptions,
                 &QvoObjectOperation::initiateMultipartUploadCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoInitiateMultipartUploadOptions& o) {
        qvfs_backend::address(o, parser);
        if (!QvoStrUtil::isEmpty(r.storageClass)) o.setStorageClass(r.storageClass);
        if (!QvoStrUtil::isEmpty(r.checksum)) o.setChecksum(r.checksum);
      })) {
    return failed;
  }
  auto result = f.call->getResult();
  if (result == nullptr || QvoStrUtil::isEmpty(result->getUploadId())) {
    return QvfsStatus::IOError("no upload id for " + printable(r.path));
  }
  r.uploadId = result->getUploadId();
  VLOG(99) << "Successfully init upload " << printable(r.path) << ", upload id " << *r.uploadId << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::copyPart(const std::shared_ptr<QvfsBeCopyPartRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Copy part " << r.partNumber << " of " << printable(r.srcPath) << " to " << printable(r.dstPath)
           << " range " << r.rangeStart << "-" << r.rangeEnd;
  CommonTimer timer;
  QvfsVosUrlParser src(QvoStrUtil::toStrAllowingEmtpy(r.srcPath));
  if (!src.isOk()) return src.status;
  QvfsVosUrlParser dst(QvoStrUtil::toStrAllowingEmtpy(r.dstPath));
  if (!dst.isOk()) return dst.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::uploadPartCopyOptions,
                 &QvoObjectOperation::uploadPartCopyCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoUploadPartCopyOptions& o) {
        o.setSrcBucket(src.bucket);
        o.setSrcObjectKey(src.objectKey);
        o.setDstBucket(dst.bucket);
        o.setDstObjectKey(dst.objectKey);
        o.setUploadId(r.uploadId);
        o.setPartNumber(r.partNumber);
        // The object layer's part-copy range is a start and a byte count.
        o.setRange(r.rangeStart, r.rangeEnd - r.rangeStart + 1);
      })) {
    return failed;
  }
  if (auto result = f.call->getResult()) r.etag = result->getEtag();
  VLOG(11) << "Successfully copy part " << r.partNumber << " of " << printable(r.dstPath) << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::abortUpload(const std::shared_ptr<QvfsBeAbortUploadRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Abort upload " << printable(r.path) << ", upload id " << QvoStrUtil::toPrint(r.uploadId);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::abortMultipartUploadOptions,
                 &QvoObjectOperation::abortMultipartUploadCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoAbortMultipartUploadOptions& o) {
        qvfs_backend::address(o, parser);
        o.setUploadId(r.uploadId);
      })) {
    return failed;
  }
  VLOG(99) << "Successfully abort upload " << printable(r.path) << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::completeUpload(const std::shared_ptr<QvfsBeCompleteUploadRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Complete upload " << printable(r.path) << ", upload id " << QvoStrUtil::toPrint(r.uploadId);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::completeMultipartUploadOptions,
                 &QvoObjectOperation::completeMultipartUploadCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoCompleteMultipartUploadOptions& o) {
        qvfs_backend::address(o, parser);
        o.setUploadId(r.uploadId);
        o.setParts(r.parts);
      })) {
    return failed;
  }
  if (auto result = f.call->getResult()) r.crc64 = result->getChecksumCrc64();
  VLOG(99) << "Successfully complete upload " << printable(r.path) << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::copyFile(const std::shared_ptr<QvfsBeCopyRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Copy file " << printable(r.srcPath) << " to " << printable(r.dstPath);
  CommonTimer timer;
  QvfsVosUrlParser src(QvoStrUtil::toStrAllowingEmtpy(r.srcPath));
  if (!src.isOk()) return src.status;
  QvfsVosUrlParser dst(QvoStrUtil::toStrAllowingEmtpy(r.dstPath));
  if (!dst.isOk()) return dst.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::copyObjectOptions,
                 &QvoObjectOperation::copyObjectCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoCopyObjectOptions& o) {
        o.setSrcBucket(src.bucket);
        o.setDstBucket(dst.bucket);
        o.setSrcObjectKey(src.objectKey);
        o.setDstObjectKey(dst.objectKey);
        o.setStorageClass(r.storageClass);
        if (r.useDirectiveTags()) o.setTaggingDirective(true);
      })) {
    return failed;
  }
  VLOG(99) << "Successfully copy file " << printable(r.srcPath) << " to " << printable(r.dstPath) << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::copyDir(const std::shared_ptr<QvfsBeCopyRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Copy dir " << printable(r.srcPath) << " to " << printable(r.dstPath);
  CommonTimer timer;
  auto f = frame(*_store, *_ioOperation, &QvoIOOperation::copyOptions, &QvoIOOperation::copyCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoCopyOptions& o) {
        o.setOldPath(r.srcPath);
        o.setNewPath(r.dstPath);
      })) {
    return failed;
  }
  VLOG(99) << "Successfully copy dir " << printable(r.srcPath) << " to " << printable(r.dstPath) << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

void QvfsVosBackend::abortCopy(const QvfsBeMultiPartCopyRequest& request, const QvfsStringPtr& uploadId) {
  auto abort = std::make_shared<QvfsBeAbortUploadRequest>(request.dstPath, uploadId);
  abort->options = request.options;
  auto status = abortUpload(abort);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to abort upload of " << printable(request.dstPath) << ", upload id "
                 << QvoStrUtil::toPrint(uploadId) << ": " << status->toString();
  }
}

QvfsStatusPtr QvfsVosBackend::multiPartCopyFile(const std::shared_ptr<QvfsBeMultiPartCopyRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Multipart copy " << printable(r.srcPath) << " to " << printable(r.dstPath) << " size " << r.size
           << " part size " << r.partSize;
  CommonTimer timer;
  if (r.size < 0 || r.partSize <= 0) {
    return QvfsStatus::InvalidArgument("Invalid size " + std::to_string(r.size) + " or part size " +
                                       std::to_string(r.partSize) + " of a multipart copy");
  }
  if (r.useDirectiveTags()) {
    if (r.options == nullptr) r.options = std::make_shared<QvoOperationOptions>();
    r.options->setString(QvfsConstant::TAG_DIRECTIVE, QvfsConstant::TAG_COPY_MODE);
  }
  QvfsStringPtr uploadId;
  auto init = std::make_shared<QvfsBeInitUploadRequest>(r.dstPath, uploadId);
  init->storageClass = r.storageClass;
  init->options = r.options;
  if (auto status = initUpload(init); !status->isOk()) return status;

  const int64_t count = r.size / r.partSize + (r.size % r.partSize != 0 ? 1 : 0);
  if (count > INT32_MAX) {
    abortCopy(r, uploadId);
    return QvfsStatus::InvalidArgument("Too many parts for a multipart copy: " + std::to_string(count));
  }
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  for (int32_t i = 0; i < count; ++i) {
    const int64_t start = static_cast<int64_t>(i) * r.partSize;
    const int64_t length = (static_cast<int64_t>(i) + 1) * r.partSize > r.size ? r.size - start : r.partSize;
    const int64_t end = start + length - 1;
    QvfsStringPtr etag;
    auto part = std::make_shared<QvfsBeCopyPartRequest>(r.srcPath, r.dstPath, uploadId, i + 1, start, end, etag);
    part->options = r.options;
    auto status = copyPart(part);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to copy part of " << printable(r.dstPath) << ", upload id " << *uploadId << ", part "
                   << (i + 1) << ", range " << start << "-" << end << ": " << status->toString();
      abortCopy(r, uploadId);
      return status;
    }
    parts->push_back(std::make_shared<QvoObjectPartInfo>(i + 1, length, etag));
  }

  QvfsVosUrlParser dst(QvoStrUtil::toStrAllowingEmtpy(r.dstPath));
  if (!dst.isOk()) return dst.status;
  // Check the upload against the plan, page by page.
  int32_t marker = 0;
  int64_t total = 0;
  for (bool truncated = true; truncated;) {
    auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::listPartsOptions,
                   &QvoObjectOperation::listPartsCall);
    auto failed = f.build(r.options, [&](QvoListPartsOptions& o) {
      qvfs_backend::address(o, dst);
      o.setMaxParts(kListPartsPage);
      o.setUploadId(uploadId);
      o.setPartNumberMarker(marker);
    });
    if (failed == nullptr) failed = f.perform("<null>");
    auto result = failed == nullptr ? f.call->getResult() : nullptr;
    if (failed == nullptr && result == nullptr) failed = QvfsStatus::IOError("no part list for " + printable(r.dstPath));
    if (failed != nullptr) {
      // An upload that cannot be checked is not left behind.
      abortCopy(r, uploadId);
      return failed;
    }
    if (auto listed = result->getPartList()) {
      for (const auto& part : *listed) {
        const int32_t number = part != nullptr ? part->getPartNum() : 0;
        if (number < 1 || number > static_cast<int32_t>(parts->size())) {
          const std::string message = "Cannot find part " + std::to_string(number) + ", total part size " +
                                      std::to_string(parts->size()) + " for upload " + *uploadId + " key " +
                                      printable(r.dstPath);
          LOG(WARNING) << message;
          abortCopy(r, uploadId);
          return partMismatch(message);
        }
        const auto& copied = (*parts)[static_cast<size_t>(number - 1)];
        if (part->getPartSize() != copied->getPartSize() ||
            !QvoStrUtil::equals(part->getPartEtag(), copied->getPartEtag())) {
          const std::string message =
              " mismatch part info, actual size " + std::to_string(part->getPartSize()) + " expect size " +
              std::to_string(copied->getPartSize()) + ", actual etag " + QvoStrUtil::toPrint(part->getPartEtag()) +
              ", expect tag " + QvoStrUtil::toPrint(copied->getPartEtag()) + " for uploadId " + *uploadId + " for " +
              printable(r.dstPath);
          LOG(WARNING) << message;
          abortCopy(r, uploadId);
          return partMismatch(message);
        }
        total += part->getPartSize();
      }
    }
    truncated = result->isTruncated();
    if (truncated && result->getNextPartNumberMarker() <= marker) {
      // A page that does not move on would be listed forever.
      const std::string message = "part listing of upload " + *uploadId + " makes no progress at marker " +
                                  std::to_string(marker);
      LOG(WARNING) << message;
      abortCopy(r, uploadId);
      return QvfsStatus::IOError(message);
    }
    marker = result->getNextPartNumberMarker();
  }
  if (total != r.size) {
    const std::string message = " mismatch size, actual size " + std::to_string(total) + " expect size " +
                                std::to_string(r.size) + " for uploadId " + *uploadId + " for " + printable(r.dstPath);
    LOG(WARNING) << message;
    abortCopy(r, uploadId);
    return partMismatch(message);
  }
  auto complete = std::make_shared<QvfsBeCompleteUploadRequest>(r.dstPath, uploadId, parts);
  complete->options = r.options;
  if (auto status = completeUpload(complete); !status->isOk()) {
    LOG(WARNING) << "Failed to complete upload of " << printable(r.dstPath) << ", upload id " << *uploadId << ": "
                 << status->toString();
    abortCopy(r, uploadId);
    return status;
  }
  VLOG(99) << "Successfully multipart copy " << printable(r.srcPath) << " to " << printable(r.dstPath) << " time "
           << timer.elapsed2();
  return QvfsStatus::OK();
}

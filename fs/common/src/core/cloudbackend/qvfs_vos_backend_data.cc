// Ranged reads, puts, part uploads, directories, open, restore, head and tagging.
#include "ccapi/qvfs_constant.h"
#include "core/cloudbackend/qvfs_backend_call.h"
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/qvcom_util.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_object_operation.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

using qvfs_backend::frame;

namespace {

std::string printable(const QvfsStringPtr& path) {
  return path ? QvfsVosUrlParser::printable(*path) : std::string("<null>");
}

}  // namespace

qvrt::coro::Lazy<QvfsStatusPtr> QvfsVosBackend::asyncRead(std::shared_ptr<QvfsBeReadRequest> request) {
  auto& r = *request;
  VLOG(99) << "Read path " << printable(r.path) << " range " << r.offset << "~" << r.length;
  CommonTimer timer;
  if (r.offset < 0 || r.length < 0) {
    co_return QvfsStatus::InvalidArgument("Invalid range " + std::to_string(r.offset) + "~" + std::to_string(r.length) +
                                          " of " + printable(r.path));
  }
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) co_return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::getObjectOptions,
                 &QvoObjectOperation::getObjectCall);
  auto buffer = std::make_shared<std::string>();
  if (auto failed = f.build(r.options, [&](QvoGetObjectOptions& o) {
        qvfs_backend::address(o, parser);
        r.buffer = buffer;
        buffer->resize(static_cast<size_t>(r.length));
        o.setRange(r.offset, r.length);
        o.setBufferView(QvoWritableByteSpan(buffer->data(), buffer->size()));
      })) {
    co_return failed;
  }
  if (auto failed = co_await f.lazyPerform("<null>")) co_return failed;
  // The stream's rule: a delivery of another length than asked is a failed read.
  auto result = f.call->getResult();
  const int64_t delivered = result != nullptr ? static_cast<int64_t>(result->getBodyView().size()) : -1;
  if (delivered != r.length) {
    const std::string message = "Prefetch task failed as request length " + std::to_string(r.length) +
                                " does not equal to result length " + std::to_string(delivered);
    LOG(WARNING) << message;
    co_return QvfsStatus::IOError(message);
  }
  VLOG(99) << "Successfully read path " << printable(r.path) << " range " << r.offset << "~" << r.length << " time "
           << timer.elapsed2();
  co_return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::read(const std::shared_ptr<QvfsBeReadRequest>& request) {
  return qvrt::coro::syncAwait(asyncRead(request));
}

QvfsStatusPtr QvfsVosBackend::put(const std::shared_ptr<QvfsBePutRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Write path " << printable(r.path) << " len " << r.length;
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::putObjectOptions,
                 &QvoObjectOperation::putObjectCall);
  if (auto failed = f.build(r.options, [&](QvoPutObjectOptions& o) {
        qvfs_backend::address(o, parser);
        if (r.localFile != nullptr) {
          o.setBodyWithLocalFile(r.localFile, static_cast<int64_t>(r.length), r.localFileOffset);
        } else {
          o.setBodyView(std::string_view(r.data, r.data != nullptr ? r.length : 0));
        }
        if (!QvoStrUtil::isEmpty(r.storageClass)) o.setStorageClass(r.storageClass);
        if (!QvoStrUtil::isEmpty(r.checksum)) o.setChecksum(r.checksum);
      })) {
    return failed;
  }
  if (auto failed = f.perform("<null>")) return failed;
  if (auto result = f.call->getResult()) r.crc64 = result->getChecksumCrc64();
  VLOG(99) << "Successfully write path " << printable(r.path) << " len " << r.length << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

qvrt::coro::Lazy<QvfsStatusPtr> QvfsVosBackend::asyncUploadPart(std::shared_ptr<QvfsBeUploadPartRequest> request) {
  auto& r = *request;
  VLOG(99) << "Upload part  " << r.partNumber << " of " << printable(r.path) << ", upload id "
           << QvoStrUtil::toPrint(r.uploadId);
  CommonTimer timer;
  if (r.length < 0 || (r.localFile == nullptr && (r.data == nullptr || r.data->size() < static_cast<size_t>(r.length)))) {
    co_return QvfsStatus::InvalidArgument("Invalid part length " + std::to_string(r.length) + " of " +
                                          printable(r.path));
  }
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) co_return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::uploadPartOptions,
                 &QvoObjectOperation::uploadPartCall);
  if (auto failed = f.build(r.options, [&](QvoUploadPartOptions& o) {
        qvfs_backend::address(o, parser);
        o.setUploadId(r.uploadId);
        o.setPartNumber(r.partNumber);
        if (r.localFile != nullptr) {
          o.setBodyWithLocalFile(r.localFile, r.length, r.localFileOffset);
        } else {
          o.setBodyView(std::string_view(r.data->data(), static_cast<size_t>(r.length)));
        }
        o.setEncodingType(QvoStrUtil::toPtr("url"));
      })) {
    co_return failed;
  }
  if (auto failed = co_await f.lazyPerform("<null>")) co_return failed;
  if (auto result = f.call->getResult()) r.etag = result->getEtag();
  VLOG(99) << "Successfully upload part  " << r.partNumber << " of " << printable(r.path) << ", upload id "
           << QvoStrUtil::toPrint(r.uploadId) << " time " << timer.elapsed2();
  co_return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::uploadPart(const std::shared_ptr<QvfsBeUploadPartRequest>& request) {
  return qvrt::coro::syncAwait(asyncUploadPart(request));
}

QvfsStatusPtr QvfsVosBackend::mkdirs(const std::shared_ptr<QvfsBeMkdirRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Mkdir path " << printable(r.path);
  CommonTimer timer;
  auto f = frame(*_store, *_metaOperation, &QvoMetaOperation::mkdirOptions, &QvoMetaOperation::mkdirCall);
  if (auto failed = f.build(r.options, [&](QvoMkdirOptions& o) {
        o.setPath(r.path);
        o.setCreateParent(true);
      })) {
    return failed;
  }
  if (auto failed = f.perform("<null>")) return failed;
  VLOG(99) << "Successfully mkdir path " << printable(r.path) << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::open(const std::shared_ptr<QvfsBeOpenRequest>& request) {
  // The store looked up at init serves every stream, as it serves the backend's own calls.
  auto stream = std::make_shared<QvfsVosFileInputStream>(request->path, _storeConfig, request->options, _store,
                                                         _objectOperation);
  request->stream = stream;
  return stream->init();
}

QvfsStatusPtr QvfsVosBackend::restoreObject(const std::shared_ptr<QvfsBeRestoreRequest>& request) {
  const auto& r = *request;
  VLOG(99) << "Restore object " << printable(r.path);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::restoreObjectOptions,
                 &QvoObjectOperation::restoreObjectCall);
  if (auto failed = f.run(r.options, "<null>", [&](QvoRestoreObjectOptions& o) {
        qvfs_backend::address(o, parser);
        o.setDays(r.days);
      })) {
    return failed;
  }
  VLOG(99) << "Successfully restore object " << printable(r.path) << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::headObject(const std::shared_ptr<QvfsBeHeadObjectRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Head metadata " << printable(r.path);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  r.status = std::make_shared<QvfsVosFileStatus>();
  auto& status = *r.status;
  if (*parser.rawPath == "/") {
    status.name = r.path;
    status.type = 0;
    status.mtime = 0;
    status.size = 0;
    return QvfsStatus::OK();
  }
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::headObjectOptions,
                 &QvoObjectOperation::headObjectCall);
  if (auto failed = f.run(r.options, "", [&](QvoHeadObjectOptions& o) {
        qvfs_backend::address(o, parser);
      })) {
    return failed;
  }
  auto result = f.call->getResult();
  if (result == nullptr) return QvfsStatus::IOError("no head for " + printable(r.path));
  VLOG(99) << "Find path " << printable(r.path) << " in bucket " << *parser.bucket;
  status.size = result->getSize();
  status.mtime = result->getLastModified();
  status.type = 1;
  status.name = r.path;
  status._restoreState = result->getRestore();
  status.storageClass = result->getStorageClass();
  status.restoreExpires = result->getExpiration();
  VLOG(99) << "Successfully head metadata " << printable(r.path) << " _restoreState " << status._restoreState
           << " storageClass " << QvoStrUtil::toPrint(status.storageClass) << " expires "
           << QvoStrUtil::toPrint(status.expires) << " restoreExpires " << QvoStrUtil::toPrint(status.restoreExpires)
           << " time " << timer.elapsed2();
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsVosBackend::getFileTag(const std::shared_ptr<QvfsBeGetObjectTaggingRequest>& request) {
  auto& r = *request;
  VLOG(99) << "Get tag " << printable(r.path);
  CommonTimer timer;
  QvfsVosUrlParser parser(QvoStrUtil::toStrAllowingEmtpy(r.path));
  if (!parser.isOk()) return parser.status;
  auto f = frame(*_store, *_objectOperation, &QvoObjectOperation::getObjectTaggingOptions,
                 &QvoObjectOperation::getObjectTaggingCall);
  if (auto failed = f.run(r.options, "", [&](QvoGetObjectTaggingOptions& o) {
        qvfs_backend::address(o, parser);
      })) {
    return failed;
  }
  VLOG(99) << "Successfully get tag " << printable(r.path) << " time " << timer.elapsed2();
  if (auto result = f.call->getResult()) r.tagSet = result->getTagSet();
  return QvfsStatus::OK();
}

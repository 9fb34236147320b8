/*
 * Defines the destructors of the result records out of line and manages the two forms of a get
 * result's body, an owned string and a byte view.
 */
#include "core/qvo_object_records.h"

// A record that declares its destructor in the header needs an entry here to link.
#define QVO_OBJECT_RECORD_CLASSES(X)                                                                             \
  X(QvoObjectListPartResult) X(QvoBucketInfo) X(QvoPutObjectResult) X(QvoAppendObjectResult)                   \
  X(QvoInitiateMultipartUploadResult) X(QvoUploadPartResult) X(QvoCompleteMultipartUploadResult)               \
  X(QvoListMultipartUploadsResult) X(QvoListPartsResult) X(QvoUploadPartCopyResult) X(QvoGetObjectResult)      \
  X(QvoGetObjectMetaResult) X(QvoHeadObjectResult) X(QvoCopyObjectResult) X(QvoDeleteObjectResult)             \
  X(QvoDeleteMultipleObjectsResult) X(QvoListObjectsResult) X(QvoListObjectsV2Result)                          \
  X(QvoListObjectVersionsResult) X(QvoGetObjectTaggingResult) X(QvoGetSymlinkResult) X(QvoPutSymlinkResult)

#define QVO_DEFINE_DESTRUCTOR(Class) Class::~Class() = default;
QVO_OBJECT_RECORD_CLASSES(QVO_DEFINE_DESTRUCTOR)
#undef QVO_DEFINE_DESTRUCTOR

void QvoGetObjectResult::setBody(QvoSharedString value) {
  body = std::move(value);
  // The view points into the string's storage, so changing that string elsewhere can leave the
  // view stale.
  if (body) bodyView = QvoByteSpan(body->data(), body->size());
}

QvoSharedString QvoGetObjectResult::getBody() {
  // A result filled through the view alone gets its string here; later calls return the same one.
  if (!body) body = QvoStrUtil::toPtr(std::string_view(bodyView.data(), bodyView.size()));
  return body;
}

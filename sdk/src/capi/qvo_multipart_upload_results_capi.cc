// Initiate and complete results of a multipart upload.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

// Text getters: (record, export prefix, export suffix, field).
#define QVO_MULTIPART_RESULT_TEXTS(T)                                                    \
  T(QvoInitiateMultipartUploadResult, InitiateMultipartUploadResult, Bucket, bucket)     \
  T(QvoInitiateMultipartUploadResult, InitiateMultipartUploadResult, Key, key)           \
  T(QvoInitiateMultipartUploadResult, InitiateMultipartUploadResult, UploadId, uploadId) \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, Bucket, bucket)     \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, Key, key)           \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, ETag, etag)         \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, Location, location) \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, ChecksumCrc64, checksumCrc64) \
  T(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, VersionId, versionId)

// Record kinds: (record, export name, handle type).
#define QVO_MULTIPART_RESULTS(R)                                                                         \
  R(QvoInitiateMultipartUploadResult, InitiateMultipartUploadResult, qvo_initiate_multipart_upload_result_t) \
  R(QvoCompleteMultipartUploadResult, CompleteMultipartUploadResult, qvo_complete_multipart_upload_result_t)

extern "C" {

#define QVO_MULTIPART_RESULT_LIFECYCLE(Record, Name, Handle)                                             \
  Handle qvo_create##Name(void) { return qvocapi::newHandle<Handle>(std::make_shared<Record>()); }       \
  void qvo_free##Name(Handle handle) { qvocapi::freeHandle<Record>(handle); }
QVO_MULTIPART_RESULTS(QVO_MULTIPART_RESULT_LIFECYCLE)
#undef QVO_MULTIPART_RESULT_LIFECYCLE

#define QVO_MULTIPART_RESULT_TEXT(Record, Name, Suffix, field)                           \
  const char* qvo_get##Name##Suffix(decltype(qvo_create##Name()) handle) {               \
    auto record = qvocapi::object<Record>(handle);                                       \
    return record == nullptr ? nullptr : qvocapi::recordText(record->field);             \
  }
QVO_MULTIPART_RESULT_TEXTS(QVO_MULTIPART_RESULT_TEXT)
#undef QVO_MULTIPART_RESULT_TEXT

}  // extern "C"

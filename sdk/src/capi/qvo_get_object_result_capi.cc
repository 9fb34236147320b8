// Fetched-object record (byte count and the object's metadata).
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

// (export suffix, field) of the text getters.
#define QVO_GET_OBJECT_TEXTS(T) \
  T(ETag, etag)                 \
  T(VersionId, versionId)       \
  T(ChecksumCrc64, checksumCrc64)

extern "C" {

void qvo_freeGetObjectResult(qvo_get_object_result_t object) { qvocapi::freeHandle<QvoGetObjectResult>(object); }

int64_t qvo_getObjectSize(qvo_get_object_result_t object) {
  auto record = qvocapi::object<QvoGetObjectResult>(object);
  return record == nullptr ? 0 : record->size;
}

int64_t qvo_getObjectMtime(qvo_get_object_result_t object) {
  auto record = qvocapi::object<QvoGetObjectResult>(object);
  return record == nullptr ? 0 : record->lastModified;
}

#define QVO_GET_OBJECT_TEXT(Suffix, field)                                   \
  const char* qvo_getObject##Suffix(qvo_get_object_result_t object) {        \
    auto record = qvocapi::object<QvoGetObjectResult>(object);               \
    return record == nullptr ? nullptr : qvocapi::recordText(record->field); \
  }
QVO_GET_OBJECT_TEXTS(QVO_GET_OBJECT_TEXT)
#undef QVO_GET_OBJECT_TEXT

}  // extern "C"

// Object metadata record.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

// (export suffix, field) of the text getters.
#define QVO_OBJECT_META_TEXTS(T) \
  T(ETag, etag)                  \
  T(VersionId, versionId)        \
  T(StorageClass, storageClass)  \
  T(ChecksumCrc64, checksumCrc64)

extern "C" {

void qvo_freeGetObjectMetaResult(qvo_get_object_meta_result_t meta) {
  qvocapi::freeHandle<QvoGetObjectMetaResult>(meta);
}

int64_t qvo_getObjectMetaSize(qvo_get_object_meta_result_t meta) {
  auto record = qvocapi::object<QvoGetObjectMetaResult>(meta);
  return record == nullptr ? 0 : record->size;
}

int64_t qvo_getObjectMetaMtime(qvo_get_object_meta_result_t meta) {
  auto record = qvocapi::object<QvoGetObjectMetaResult>(meta);
  return record == nullptr ? 0 : record->lastModified;
}

#define QVO_OBJECT_META_TEXT(Suffix, field)                                  \
  const char* qvo_getObjectMeta##Suffix(qvo_get_object_meta_result_t meta) { \
    auto record = qvocapi::object<QvoGetObjectMetaResult>(meta);             \
    return record == nullptr ? nullptr : qvocapi::recordText(record->field); \
  }
QVO_OBJECT_META_TEXTS(QVO_OBJECT_META_TEXT)
#undef QVO_OBJECT_META_TEXT

}  // extern "C"

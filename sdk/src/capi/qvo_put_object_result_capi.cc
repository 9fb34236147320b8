// Put, copy and delete results of object operations; only the put result has readable fields.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

// (export suffix, field) of the put result's text getters.
#define QVO_PUT_OBJECT_RESULT_TEXTS(T) \
  T(VersionId, versionId)              \
  T(ChecksumCrc64, checksumCrc64)      \
  T(ETag, etag)

extern "C" {

qvo_put_object_result_t qvo_createPutObjectResult(void) {
  return qvocapi::newHandle<qvo_put_object_result_t>(std::make_shared<QvoPutObjectResult>());
}

void qvo_freePutObjectResult(qvo_put_object_result_t put) { qvocapi::freeHandle<QvoPutObjectResult>(put); }

#define QVO_PUT_OBJECT_RESULT_TEXT(Suffix, field)                              \
  const char* qvo_getPutObjectResult##Suffix(qvo_put_object_result_t put) {   \
    auto record = qvocapi::object<QvoPutObjectResult>(put);                   \
    return record == nullptr ? nullptr : qvocapi::recordText(record->field);  \
  }
QVO_PUT_OBJECT_RESULT_TEXTS(QVO_PUT_OBJECT_RESULT_TEXT)
#undef QVO_PUT_OBJECT_RESULT_TEXT

void qvo_freeCopyObjectResult(qvo_copy_object_result_t copy) { qvocapi::freeHandle<QvoCopyObjectResult>(copy); }

void qvo_freeDeleteObjectResult(qvo_delete_object_result_t deletion) {
  qvocapi::freeHandle<QvoDeleteObjectResult>(deletion);
}

}  // extern "C"

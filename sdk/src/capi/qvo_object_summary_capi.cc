// Object summary: one entry of an object listing (borrowed from the listing, or owned).
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_summary.h"
#include "qvo_api.h"

// (export suffix, field) of the text getters.
#define QVO_OBJECT_SUMMARY_TEXTS(T) \
  T(Key, Key)                       \
  T(ETag, ETag)                     \
  T(StorageClass, StorageClass)     \
  T(VersionId, VersionId)

extern "C" {

void qvo_freeObjectSummary(qvo_object_summary_t summary) { qvocapi::freeHandle<QvoObjectSummary>(summary); }

#define QVO_OBJECT_SUMMARY_TEXT(Suffix, field)                                 \
  const char* qvo_getObjectSummary##Suffix(qvo_object_summary_t summary) {     \
    auto record = qvocapi::object<QvoObjectSummary>(summary);                  \
    return record == nullptr ? nullptr : qvocapi::recordText(record->field);   \
  }
QVO_OBJECT_SUMMARY_TEXTS(QVO_OBJECT_SUMMARY_TEXT)
#undef QVO_OBJECT_SUMMARY_TEXT

int64_t qvo_getObjectSummarySize(qvo_object_summary_t summary) {
  auto record = qvocapi::object<QvoObjectSummary>(summary);
  return record == nullptr ? -1 : record->Size;
}

int64_t qvo_getObjectSummaryMtime(qvo_object_summary_t summary) {
  auto record = qvocapi::object<QvoObjectSummary>(summary);
  return record == nullptr ? -1 : record->lastModifiedMs;
}

}  // extern "C"

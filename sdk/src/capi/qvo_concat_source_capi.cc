// Concat-source record and concat-source list accessors.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_namespace_records.h"
#include "qvo_api.h"

extern "C" {

qvo_concat_source_t qvo_createConcatSource(void) {
  return qvocapi::newHandle<qvo_concat_source_t>(std::make_shared<QvoConcatSource>());
}

void qvo_freeConcatSource(qvo_concat_source_t source) { qvocapi::freeHandle<QvoConcatSource>(source); }

void qvo_setConcatSourcePath(qvo_concat_source_t source, const char* path) {
  if (auto record = qvocapi::object<QvoConcatSource>(source)) record->setPath(qvocapi::text(path));
}

char* qvo_getConcatSourcePath(qvo_concat_source_t source) {
  auto record = qvocapi::object<QvoConcatSource>(source);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getPath());
}

qvo_concat_source_list_t qvo_createConcatSourceList(void) {
  return qvocapi::newHandle<qvo_concat_source_list_t>(std::make_shared<QvoConcatSourceList>());
}

void qvo_freeConcatSourceList(qvo_concat_source_list_t list) { qvocapi::freeHandle<QvoConcatSourceList>(list); }

int64_t qvo_getConcatSourceListSize(qvo_concat_source_list_t list) {
  auto sources = qvocapi::object<QvoConcatSourceList>(list);
  return sources == nullptr ? 0 : static_cast<int64_t>(sources->size());
}

void qvo_appendConcatSourceList(qvo_concat_source_list_t list, qvo_concat_source_t source) {
  auto sources = qvocapi::object<QvoConcatSourceList>(list);
  auto record = qvocapi::object<QvoConcatSource>(source);
  if (sources == nullptr || record == nullptr) return;
  sources->push_back(std::move(record));
}

qvo_concat_source_t qvo_getConcatSourceListIterator(qvo_concat_source_list_t list, uint64_t index) {
  return qvocapi::borrowedElement<qvo_concat_source_t, QvoConcatSourceList>(list, static_cast<int64_t>(index));
}

}  // extern "C"

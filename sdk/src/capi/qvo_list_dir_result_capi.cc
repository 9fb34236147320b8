// Directory listing result accessors.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "qvo_api.h"

extern "C" {

qvo_list_dir_result_t qvo_createListDirResult(void) {
  return qvocapi::newHandle<qvo_list_dir_result_t>(std::make_shared<QvoListDirResult>());
}

void qvo_freeListDirResult(qvo_list_dir_result_t listing) { qvocapi::freeHandle<QvoListDirResult>(listing); }

int64_t qvo_getListDirResultSize(qvo_list_dir_result_t listing) {
  auto record = qvocapi::object<QvoListDirResult>(listing);
  auto entries = record == nullptr ? nullptr : record->getFileStatuses();
  return entries == nullptr ? 0 : static_cast<int64_t>(entries->size());
}

bool qvo_isListDirResultTruncated(qvo_list_dir_result_t listing) {
  auto record = qvocapi::object<QvoListDirResult>(listing);
  return record != nullptr && record->getFileStatuses() != nullptr && record->isTruncated();
}

const char* qvo_getListDirResultNextMarker(qvo_list_dir_result_t listing) {
  auto* slot = qvocapi::holder<QvoListDirResult>(listing);
  if (slot == nullptr || *slot == nullptr) return nullptr;
  // getNextMarker hands out a copy of the reference; the record keeps the text itself.
  return qvocapi::recordText((*slot)->getNextMarker());
}

qvo_file_status_t qvo_getListDirFileStatus(qvo_list_dir_result_t listing, uint64_t index) {
  auto record = qvocapi::object<QvoListDirResult>(listing);
  auto entries = record == nullptr ? nullptr : record->getFileStatuses();
  if (entries == nullptr || index >= entries->size()) return nullptr;
  return qvocapi::borrowed<qvo_file_status_t>((*entries)[index]);
}

}  // extern "C"

// Object listing record: one page of objects and common prefixes.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"
#include "qvo_api.h"

namespace {

std::shared_ptr<QvoListObjectsResult> listingOf(qvo_list_objects_result_t listing) {
  return qvocapi::object<QvoListObjectsResult>(listing);
}

}  // namespace

extern "C" {

void qvo_freeListObjectsResult(qvo_list_objects_result_t listing) { qvocapi::freeHandle<QvoListObjectsResult>(listing); }

bool qvo_getListObjectsTruncated(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record != nullptr && record->truncated;
}

int32_t qvo_getListObjectsMaxKeys(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record == nullptr ? 0 : record->maxKeys;
}

int32_t qvo_getListObjectsKeyCount(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record == nullptr ? 0 : record->keyCount;
}

const char* qvo_getListObjectsNextMarker(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record == nullptr ? nullptr : qvocapi::recordText(record->nextMarker);
}

int64_t qvo_getListObjectsCommonPrefixSize(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record == nullptr || record->commonPrefixes == nullptr ? 0
                                                                 : static_cast<int64_t>(record->commonPrefixes->size());
}

const char* qvo_getListObjectsCommonPrefix(qvo_list_objects_result_t listing, uint64_t index) {
  auto record = listingOf(listing);
  if (record == nullptr || record->commonPrefixes == nullptr || index >= record->commonPrefixes->size()) return nullptr;
  return qvocapi::recordText((*record->commonPrefixes)[index]);
}

int64_t qvo_getListObjectsObjectListSize(qvo_list_objects_result_t listing) {
  auto record = listingOf(listing);
  return record == nullptr || record->objectList == nullptr ? 0 : static_cast<int64_t>(record->objectList->size());
}

qvo_object_summary_t qvo_getListObjectsObjectList(qvo_list_objects_result_t listing, uint64_t index) {
  auto record = listingOf(listing);
  if (record == nullptr || record->objectList == nullptr || index >= record->objectList->size()) return nullptr;
  // Borrowed: the slot belongs to the listing.
  return qvocapi::borrowed<qvo_object_summary_t>((*record->objectList)[index]);
}

}  // extern "C"

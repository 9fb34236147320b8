// Part-info record of a multipart upload and the part-info list a completion takes.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

extern "C" {

qvo_object_part_info_t qvo_createObjectPartInfo(void) {
  return qvocapi::newHandle<qvo_object_part_info_t>(std::make_shared<QvoObjectPartInfo>());
}

void qvo_freeObjectPartInfo(qvo_object_part_info_t part) { qvocapi::freeHandle<QvoObjectPartInfo>(part); }

int32_t qvo_getObjectPartInfoPartNum(qvo_object_part_info_t part) {
  auto record = qvocapi::object<QvoObjectPartInfo>(part);
  return record == nullptr ? 0 : record->getPartNum();
}

int64_t qvo_getObjectPartInfoPartSize(qvo_object_part_info_t part) {
  auto record = qvocapi::object<QvoObjectPartInfo>(part);
  return record == nullptr ? 0 : record->getPartSize();
}

const char* qvo_getObjectPartInfoETag(qvo_object_part_info_t part) {
  auto record = qvocapi::object<QvoObjectPartInfo>(part);
  return record == nullptr ? nullptr : qvocapi::recordText(record->partEtag);
}

qvo_object_part_info_list_t qvo_createObjectPartInfos(void) {
  return qvocapi::newHandle<qvo_object_part_info_list_t>(std::make_shared<QvoObjectPartInfoList>());
}

void qvo_freeObjectPartInfos(qvo_object_part_info_list_t parts) { qvocapi::freeHandle<QvoObjectPartInfoList>(parts); }

void qvo_appendObjectPartInfo(qvo_object_part_info_list_t parts, qvo_object_part_info_t part) {
  auto list = qvocapi::object<QvoObjectPartInfoList>(parts);
  auto record = qvocapi::object<QvoObjectPartInfo>(part);
  if (list == nullptr || record == nullptr) return;
  list->push_back(std::move(record));
}

}  // extern "C"

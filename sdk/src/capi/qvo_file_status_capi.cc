// File status and file status with corruption flag accessors.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "qvo_api.h"

namespace {

std::shared_ptr<QvoFileStatus> statusOf(qvo_file_status_t handle) { return qvocapi::object<QvoFileStatus>(handle); }

}  // namespace

extern "C" {

qvo_file_status_t qvo_createFileStatus(void) {
  return qvocapi::newHandle<qvo_file_status_t>(std::make_shared<QvoFileStatus>());
}

void qvo_freeFileStatus(qvo_file_status_t status) { qvocapi::freeHandle<QvoFileStatus>(status); }

const char* qvo_getFileStatusPath(qvo_file_status_t status) {
  auto record = statusOf(status);
  if (record == nullptr || record->path == nullptr) return nullptr;
  // A path that was never parsed, or did not parse, has no text; the literal outlives the record.
  if (!record->path->isParsed() || !record->path->isValid()) return "";
  // The text is kept by the path object, which the record holds.
  return qvocapi::recordText(record->path->toString());
}

const char* qvo_getFileStatusUser(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::recordText(record->owner);
}

const char* qvo_getFileStatusGroup(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::recordText(record->group);
}

int8_t qvo_getFileStatusType(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? 0 : static_cast<int8_t>(record->type);
}

int16_t qvo_getFileStatusPerm(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr || record->permission == nullptr ? 0 : record->permission->toShort();
}

int64_t qvo_getFileStatusSize(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? 0 : record->length;
}

int64_t qvo_getFileStatusMtime(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? 0 : record->mtime;
}

int64_t qvo_getFileStatusAtime(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? 0 : record->atime;
}

const char* qvo_getFileStatusEtag(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::recordText(record->etag);
}

const char* qvo_getFileStatusVersionId(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::recordText(record->versionId);
}

int64_t qvo_getFileStatusFileIdInt64(qvo_file_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? -1 : record->getFileIdInt64();
}

qvo_file_status_with_corrupt_check_t qvo_createFileStatusWithCorruptCheck(void) {
  return qvocapi::newHandle<qvo_file_status_with_corrupt_check_t>(std::make_shared<QvoFileStatusWithCorruptCheck>());
}

void qvo_freeFileStatusWithCorruptCheck(qvo_file_status_with_corrupt_check_t entry) {
  qvocapi::freeHandle<QvoFileStatusWithCorruptCheck>(entry);
}

bool qvo_isFileStatusCheckCorrupt(qvo_file_status_with_corrupt_check_t entry) {
  auto record = qvocapi::object<QvoFileStatusWithCorruptCheck>(entry);
  return record != nullptr && record->corrupt;
}

qvo_file_status_t qvo_getCheckedFileStatus(qvo_file_status_with_corrupt_check_t entry) {
  auto* slot = qvocapi::holder<QvoFileStatusWithCorruptCheck>(entry);
  if (slot == nullptr || *slot == nullptr || (*slot)->status == nullptr) return nullptr;
  return qvocapi::borrowed<qvo_file_status_t>((*slot)->status);
}

}  // extern "C"

// ACL-status record accessors. The sticky bit of the status is a field of its own, independent of
// bit 9 of its permission.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_acl.h"
#include "core/qvo_permission.h"
#include "qvo_api.h"

namespace {

std::shared_ptr<QvoAclStatus> statusOf(qvo_acl_status_t status) { return qvocapi::object<QvoAclStatus>(status); }

}  // namespace

extern "C" {

qvo_acl_status_t qvo_createAclStatus(void) {
  return qvocapi::newHandle<qvo_acl_status_t>(std::make_shared<QvoAclStatus>());
}

void qvo_freeAclStatus(qvo_acl_status_t status) { qvocapi::freeHandle<QvoAclStatus>(status); }

void qvo_setAclStatusOwner(qvo_acl_status_t status, const char* owner) {
  if (auto record = statusOf(status)) record->setOwner(qvocapi::text(owner));
}

char* qvo_getAclStatusOwner(qvo_acl_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getOwner());
}

void qvo_setAclStatusGroup(qvo_acl_status_t status, const char* group) {
  if (auto record = statusOf(status)) record->setGroup(qvocapi::text(group));
}

char* qvo_getAclStatusGroup(qvo_acl_status_t status) {
  auto record = statusOf(status);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getGroup());
}

// The status shares the host's list; a null list leaves the entries as they were.
void qvo_setAclStatusAclEntries(qvo_acl_status_t status, qvo_acl_entry_list_t list) {
  auto record = statusOf(status);
  auto entries = qvocapi::object<QvoAclEntryList>(list);
  if (record == nullptr || entries == nullptr) return;
  record->setEntries(std::move(entries));
}

qvo_acl_entry_t qvo_getAclStatusAclEntry(qvo_acl_status_t status, int64_t index) {
  auto record = statusOf(status);
  QvoAclEntryListPtr entries = record == nullptr ? nullptr : record->getEntries();
  if (entries == nullptr || static_cast<uint64_t>(index) >= entries->size()) return nullptr;
  return qvocapi::borrowed<qvo_acl_entry_t>((*entries)[static_cast<size_t>(index)]);
}

// Only the low 16 bits count, and of those the mode bits 0 to 9.
void qvo_setAclStatusPermission(qvo_acl_status_t status, int permission) {
  if (auto record = statusOf(status)) {
    record->setPermission(std::make_shared<QvoFilePermission>(static_cast<int16_t>(permission)));
  }
}

int qvo_getAclStatusPermission(qvo_acl_status_t status) {
  auto record = statusOf(status);
  auto permission = record == nullptr ? nullptr : record->getPermission();
  return permission == nullptr ? 0 : permission->toShort();
}

void qvo_setAclStatusStickyBit(qvo_acl_status_t status, bool stickyBit) {
  if (auto record = statusOf(status)) record->setStickyBit(stickyBit);
}

bool qvo_isAclStatusStickyBit(qvo_acl_status_t status) {
  auto record = statusOf(status);
  return record != nullptr && record->isStickyBit();
}

}  // extern "C"

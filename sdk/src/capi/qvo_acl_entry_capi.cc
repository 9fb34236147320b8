// ACL-entry record and ACL-entry list accessors. The setters store values unchecked.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_acl.h"
#include "qvo_api.h"

namespace {

template <void (QvoAclEntry::*Set)(int32_t)>
void setField(qvo_acl_entry_t entry, int value) {
  if (auto record = qvocapi::object<QvoAclEntry>(entry)) ((*record).*Set)(value);
}

template <int32_t (QvoAclEntry::*Get)() const>
int getField(qvo_acl_entry_t entry) {
  auto record = qvocapi::object<QvoAclEntry>(entry);
  return record == nullptr ? 0 : ((*record).*Get)();
}

}  // namespace

extern "C" {

qvo_acl_entry_t qvo_createAclEntry(void) { return qvocapi::newHandle<qvo_acl_entry_t>(std::make_shared<QvoAclEntry>()); }

void qvo_freeAclEntry(qvo_acl_entry_t entry) { qvocapi::freeHandle<QvoAclEntry>(entry); }

void qvo_setAclEntryType(qvo_acl_entry_t entry, int type) { setField<&QvoAclEntry::setType>(entry, type); }

int qvo_getAclEntryType(qvo_acl_entry_t entry) { return getField<&QvoAclEntry::getType>(entry); }

void qvo_setAclEntryPermission(qvo_acl_entry_t entry, int permission) {
  setField<&QvoAclEntry::setPermission>(entry, permission);
}

int qvo_getAclEntryPermission(qvo_acl_entry_t entry) { return getField<&QvoAclEntry::getPermission>(entry); }

void qvo_setAclEntryScope(qvo_acl_entry_t entry, int scope) { setField<&QvoAclEntry::setScope>(entry, scope); }

int qvo_getAclEntryScope(qvo_acl_entry_t entry) { return getField<&QvoAclEntry::getScope>(entry); }

void qvo_setAclEntryName(qvo_acl_entry_t entry, const char* name) {
  if (auto record = qvocapi::object<QvoAclEntry>(entry)) record->setName(qvocapi::text(name));
}

char* qvo_getAclEntryName(qvo_acl_entry_t entry) {
  auto record = qvocapi::object<QvoAclEntry>(entry);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getName());
}

qvo_acl_entry_list_t qvo_createAclEntryList(void) {
  return qvocapi::newHandle<qvo_acl_entry_list_t>(std::make_shared<QvoAclEntryList>());
}

void qvo_freeAclEntryList(qvo_acl_entry_list_t list) { qvocapi::freeHandle<QvoAclEntryList>(list); }

int64_t qvo_getAclEntryListSize(qvo_acl_entry_list_t list) {
  auto entries = qvocapi::object<QvoAclEntryList>(list);
  return entries == nullptr ? 0 : static_cast<int64_t>(entries->size());
}

void qvo_appendAclEntryList(qvo_acl_entry_list_t list, qvo_acl_entry_t entry) {
  auto entries = qvocapi::object<QvoAclEntryList>(list);
  auto record = qvocapi::object<QvoAclEntry>(entry);
  if (entries == nullptr || record == nullptr) return;
  entries->push_back(std::move(record));
}

qvo_acl_entry_t qvo_getAclEntrysListIterator(qvo_acl_entry_list_t list, int64_t index) {
  return qvocapi::borrowedElement<qvo_acl_entry_t, QvoAclEntryList>(list, index);
}

}  // extern "C"

// File meta-info record accessors: the attributes a host hands to the set-meta exports.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"
#include "qvo_api.h"

namespace {

std::shared_ptr<QvoFileMetaInfo> infoOf(qvo_file_meta_info_t info) {
  return qvocapi::object<QvoFileMetaInfo>(info);
}

template <typename T, T (QvoFileMetaInfo::*Get)() const>
T getValue(qvo_file_meta_info_t info) {
  auto record = infoOf(info);
  return record == nullptr ? T{0} : ((*record).*Get)();
}

template <typename T, void (QvoFileMetaInfo::*Set)(T)>
void setValue(qvo_file_meta_info_t info, T value) {
  if (auto record = infoOf(info)) ((*record).*Set)(value);
}

template <void (QvoFileMetaInfo::*Set)(QvoSharedString)>
void setText(qvo_file_meta_info_t info, const char* value) {
  if (auto record = infoOf(info)) ((*record).*Set)(qvocapi::text(value));
}

template <QvoSharedString (QvoFileMetaInfo::*Get)() const>
char* getText(qvo_file_meta_info_t info) {
  auto record = infoOf(info);
  return record == nullptr ? nullptr : qvocapi::heapCopy(((*record).*Get)());
}

}  // namespace

extern "C" {

qvo_file_meta_info_t qvo_createFileMetaInfo(void) {
  return qvocapi::newHandle<qvo_file_meta_info_t>(std::make_shared<QvoFileMetaInfo>());
}

void qvo_freeFileMetaInfo(qvo_file_meta_info_t info) { qvocapi::freeHandle<QvoFileMetaInfo>(info); }

void qvo_setFileMetaInfoOwner(qvo_file_meta_info_t info, const char* owner) {
  setText<&QvoFileMetaInfo::setOwner>(info, owner);
}

char* qvo_getFileMetaInfoOwner(qvo_file_meta_info_t info) { return getText<&QvoFileMetaInfo::getOwner>(info); }

void qvo_setFileMetaInfoGroup(qvo_file_meta_info_t info, const char* group) {
  setText<&QvoFileMetaInfo::setGroup>(info, group);
}

char* qvo_getFileMetaInfoGroup(qvo_file_meta_info_t info) { return getText<&QvoFileMetaInfo::getGroup>(info); }

// Only the low 16 bits count, and of those the mode bits 0 to 9.
void qvo_setFileMetaInfoPermission(qvo_file_meta_info_t info, int32_t permission) {
  if (auto record = infoOf(info)) {
    record->setPermission(std::make_shared<QvoFilePermission>(static_cast<int16_t>(permission)));
  }
}

int16_t qvo_getFileMetaInfoPermission(qvo_file_meta_info_t info) {
  auto record = infoOf(info);
  auto permission = record == nullptr ? nullptr : record->getPermission();
  return permission == nullptr ? 0 : permission->toShort();
}

// The record shares the host's list.
void qvo_setFileMetaInfoXAttrList(qvo_file_meta_info_t info, qvo_xattr_list_t list) {
  auto record = infoOf(info);
  auto xattrs = qvocapi::object<QvoXAttrList>(list);
  if (record == nullptr || xattrs == nullptr) return;
  record->setXAttrs(std::move(xattrs));
}

// A borrowed handle of the record's own list slot, which every record has.
qvo_xattr_list_t qvo_getFileMetaInfoXAttrList(qvo_file_meta_info_t info) {
  auto record = infoOf(info);
  if (record == nullptr || record->getXAttrs() == nullptr) return nullptr;
  return qvocapi::borrowed<qvo_xattr_list_t>(record->xattrsSlot());
}

void qvo_setFileMetaInfoAclSpec(qvo_file_meta_info_t info, const char* aclSpec) {
  setText<&QvoFileMetaInfo::setAclSpec>(info, aclSpec);
}

char* qvo_getFileMetaInfoAclSpec(qvo_file_meta_info_t info) { return getText<&QvoFileMetaInfo::getAclSpec>(info); }

void qvo_setFileMetaInfoMtime(qvo_file_meta_info_t info, int64_t mtime) {
  setValue<int64_t, &QvoFileMetaInfo::setMtime>(info, mtime);
}

int64_t qvo_getFileMetaInfoMtime(qvo_file_meta_info_t info) {
  return getValue<int64_t, &QvoFileMetaInfo::getMtime>(info);
}

void qvo_setFileMetaInfoAtime(qvo_file_meta_info_t info, int64_t atime) {
  setValue<int64_t, &QvoFileMetaInfo::setAtime>(info, atime);
}

int64_t qvo_getFileMetaInfoAtime(qvo_file_meta_info_t info) {
  return getValue<int64_t, &QvoFileMetaInfo::getAtime>(info);
}

void qvo_setFileMetaInfoReplication(qvo_file_meta_info_t info, int16_t replication) {
  setValue<int16_t, &QvoFileMetaInfo::setReplication>(info, replication);
}

int16_t qvo_getFileMetaInfoReplication(qvo_file_meta_info_t info) {
  return getValue<int16_t, &QvoFileMetaInfo::getReplication>(info);
}

void qvo_setFileMetaInfoBlockSize(qvo_file_meta_info_t info, int64_t blockSize) {
  setValue<int64_t, &QvoFileMetaInfo::setBlockSize>(info, blockSize);
}

int64_t qvo_getFileMetaInfoBlockSize(qvo_file_meta_info_t info) {
  return getValue<int64_t, &QvoFileMetaInfo::getBlockSize>(info);
}

}  // extern "C"

/*
 * Supplies the list and names of the snapshot difference types and a few out-of-line members of
 * the quota and directory records.
 */
#include "ccapi/qvfs_namespace_records.h"

const QvfsDiffType (&EnumValuesQvfsDiffType())[5] {
  static const QvfsDiffType values[5] = {QvfsDiffType_Create, QvfsDiffType_Modify, QvfsDiffType_Delete,
                                         QvfsDiffType_Rename, QvfsDiffType_None};
  return values;
}

// A value outside 0 to 3 gives "", never null.
const char* EnumNameQvfsDiffType(int32_t value) {
  static const char* const names[4] = {"Create", "Modify", "Delete", "Rename"};
  return value >= 0 && value < 4 ? names[value] : "";
}

QvfsQuotaUsage::~QvfsQuotaUsage() = default;

// A null usage is dropped, since its storage type is needed as the key.
void QvfsQuotaUsage::addStorageTypeQuotaUsage(const std::shared_ptr<QvfsStorageTypeQuotaUsage>& usage) {
  if (usage) _storageTypeQuotaUsages.emplace(usage->getStorageType(), usage);
}

QvfsDirectoryStats::~QvfsDirectoryStats() = default;

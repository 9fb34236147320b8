/*
 * Names the stored object of a migrated slice by its migrate file id and slice index, and turns
 * that key into a store path. objectPath puts the two steps together from the values stored at
 * construction.
 */
#include <utility>

#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/io/qvfs_delta_block_kinds.h"
#include "core/io/qvfs_read_slice.h"

QvfsDeltaMigrateImportBlock::QvfsDeltaMigrateImportBlock(std::shared_ptr<QvfsCloudBackendService> backendService,
                                                         QvfsStringPtr migrateFileId,
                                                         const std::shared_ptr<QvfsReadSlice>& slice,
                                                         std::shared_ptr<QvfsHttpOptions> options)
    : QvfsDeltaDataBlock(std::move(backendService), *slice, std::move(options), slice->getSliceIndex()),
      _migrateFileId(std::move(migrateFileId)) {}

QvfsStringPtr QvfsDeltaMigrateImportBlock::makeMigrateImportBlockKey(const QvfsStringPtr& migrateFileId,
                                                                     int32_t sliceIndex) {
  // A null id counts as an empty string: id "m7" with index 3 gives "m7-3", and a null id gives
  // "-3".
  return std::make_shared<std::string>((migrateFileId ? *migrateFileId : std::string()) + "-" +
                                       std::to_string(sliceIndex));
}

QvfsStringPtr QvfsDeltaMigrateImportBlock::makeVosPath(const QvfsStringPtr& key) const {
  return _backendService->getVosFullPathWithFullKey(joinLocation(*key)->c_str());
}

QvfsStringPtr QvfsDeltaMigrateImportBlock::objectPath() const {
  return makeVosPath(makeMigrateImportBlockKey(_migrateFileId, _sliceIndex));
}

// Checks the id separately, because makeMigrateImportBlockKey accepts a null one without an error.
QvfsStatusPtr QvfsDeltaMigrateImportBlock::checkFields() const {
  return qvfsCheckReplyKey(_migrateFileId, "migrate file id");
}

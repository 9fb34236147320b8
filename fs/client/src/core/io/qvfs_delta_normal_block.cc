/*
 * Names the stored object of a normal delta slice by file id, generation and slice index, and
 * resolves that key to a store path. The generation is turned into text once, at construction, and
 * objectPath joins the parts on demand.
 */
#include <utility>

#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_delta_block_kinds.h"
#include "core/io/qvfs_read_slice.h"

QvfsDeltaNormalBlock::QvfsDeltaNormalBlock(std::shared_ptr<QvfsCloudBackendService> backendService, int64_t fileId,
                                           const std::shared_ptr<QvfsReadSlice>& slice,
                                           std::shared_ptr<QvfsHttpOptions> options)
    : QvfsDeltaDataBlock(std::move(backendService), *slice, std::move(options), slice->getSliceIndex()),
      _generation(std::make_shared<std::string>(std::to_string(slice->getGeneration()))),
      _fileId(fileId) {}

QvfsStringPtr QvfsDeltaNormalBlock::makeDeltaKey(int64_t fileId, const QvfsStringPtr& generation, int32_t sliceIndex) {
  // File 7, generation 3 and slice 0 give "7.delta/3/0". The generation is dereferenced without a
  // test, so it must not be null.
  return std::make_shared<std::string>(std::to_string(fileId) + ".delta/" + *generation + "/" +
                                       std::to_string(sliceIndex));
}

QvfsStringPtr QvfsDeltaNormalBlock::makeVosPath(const QvfsStringPtr& key) const {
  return _backendService->getVosFullPath(joinLocation(*key)->c_str(), false);
}

QvfsStringPtr QvfsDeltaNormalBlock::objectPath() const {
  return makeVosPath(makeDeltaKey(_fileId, _generation, _sliceIndex));
}

/*
 * Locates an imported object by the backend location it already has, not by a key built from ids,
 * and answers a status probe with the object store's metadata call.
 */
#include <utility>

#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_delta_block_kinds.h"
#include "core/io/qvfs_read_slice.h"
#include "core/cloudbackend/qvfs_vos_backend.h"

QvfsDeltaObjImportBlock::QvfsDeltaObjImportBlock(std::shared_ptr<QvfsCloudBackendService> backendService,
                                                 const std::shared_ptr<QvfsReadSlice>& slice,
                                                 std::shared_ptr<QvfsHttpOptions> options)
    : QvfsDeltaDataBlock(std::move(backendService), *slice, std::move(options), 0) {}

QvfsStringPtr QvfsDeltaObjImportBlock::makeVosPath(const QvfsStringPtr& key) const {
  return _backendService->getVosFullPath(joinLocation(*key)->c_str(), false);
}

QvfsStringPtr QvfsDeltaObjImportBlock::objectPath() const {
  // A null location is resolved as an empty key instead of being dereferenced.
  return _backendService->getVosFullPath(_backendLocation ? _backendLocation->c_str() : "", false);
}

QvfsStatusPtr QvfsDeltaObjImportBlock::probe(const std::shared_ptr<QvfsBeGetStatusRequest>& request) const {
  return _vosBackend->getMeta(request);
}

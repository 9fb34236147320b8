#include "engine/qvfsx_dummy_blocklet_location_fetcher.h"

#include <algorithm>

#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_inode_info.h"
#include "replica/qvfsx_blocklet_location_info.h"

QvfsxDummyBlockletLocationFetcher::QvfsxDummyBlockletLocationFetcher(std::shared_ptr<QvfsxInodeInfo> inode)
    : _inode(std::move(inode)) {
  // A size from a reply may be negative: as unsigned it would count blocklets without end.
  _fileSize = _inode ? static_cast<uint64_t>(std::max<int64_t>(_inode->getSize(), 0)) : 0;
  const uint64_t blocklet = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
  _blockletSize = static_cast<int64_t>(blocklet);
  _blockletCount = static_cast<int64_t>(_fileSize / blocklet + (_fileSize % blocklet != 0 ? 1 : 0));
}

std::shared_ptr<QvfsxBlockletLocationInfo> QvfsxDummyBlockletLocationFetcher::getBlockletLocation(int64_t, bool) {
  return std::make_shared<QvfsxBlockletLocationInfo>();
}

std::shared_ptr<QvfsxBlockletLocationFetcher::LocationList>
QvfsxDummyBlockletLocationFetcher::getPreReadBlockletLocations(int64_t first, bool) {
  auto out = std::make_shared<LocationList>();
  if (first >= 0 && first < _blockletCount) out->reserve(static_cast<std::size_t>(_blockletCount - first));
  for (int64_t i = first; i < _blockletCount; ++i) out->push_back(std::make_shared<QvfsxBlockletLocationInfo>());
  return out;
}

// The location fetcher of a reader without a cache engine: every blocklet of the file is to be
// read from the backend store. Each answer is made of new default records.
#pragma once

#include <cstdint>
#include <memory>

#include "replica/qvfsx_blocklet_location_fetcher.h"

class QvfsxInodeInfo;

class QvfsxDummyBlockletLocationFetcher final : public QvfsxBlockletLocationFetcher {
 public:
  // The file's blocklet count from its size (a negative size counts as 0) and the global
  // blocklet size.
  explicit QvfsxDummyBlockletLocationFetcher(std::shared_ptr<QvfsxInodeInfo> inode);
  ~QvfsxDummyBlockletLocationFetcher() = default;

  std::shared_ptr<QvfsxBlockletLocationInfo> getBlockletLocation(int64_t index, bool backendOnly) override;
  // One default record per index from `first` up to the last blocklet.
  std::shared_ptr<LocationList> getPreReadBlockletLocations(int64_t first, bool backendOnly) override;
  void release() override {}

  int64_t getBlockletCount() const { return _blockletCount; }

 private:
  std::shared_ptr<QvfsxInodeInfo> _inode;
  uint64_t _fileSize = 0;
  int64_t _blockletCount = 0;
  int64_t _blockletSize = 0;
};

// Cloud blocks on the fake object store: the backend of BackendTest (bucket "data", data
// directory "blk") with blocks laid out under the backend location "loc" as the write path
// leaves them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/storage/qvfs_located_block.h"
#include "runtime/coro/sync_await.h"
#include "testing/block_crc_objects.h"

namespace nsblocks {

using nsbackend::sp;

constexpr int64_t kBlockId = 42;
constexpr int64_t kStamp = 7;

// Deterministic bytes that differ from chunk to chunk.
inline std::string blockBytes(size_t n, uint32_t seed = 1) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

inline QvfsExtendedBlock extendedBlock(int64_t numBytes, const std::string& location = "loc",
                                       int64_t id = kBlockId, int64_t stamp = kStamp) {
  QvfsExtendedBlock block(sp("pool"), id, numBytes, stamp);
  block.setBackendLocation(sp(location));
  return block;
}

class BlockTest : public nsbackend::BackendTest {
 protected:
  static constexpr const char* kDir = "blk/loc/42";

  // A normal block (no slices) or a composed one, with or without crc objects.
  void putBlock(const std::string& data, std::vector<uint64_t> slices = {}, bool withCrc = true) {
    qvo::testing::BlockObjectLayout layout;
    layout.dataDir = "blk";
    layout.backendLocation = "loc";
    layout.block.blockId = kBlockId;
    layout.block.generationStamp = kStamp;
    layout.block.numBytes = data.size();
    layout.slices = std::move(slices);
    layout.withCrc = withCrc;
    qvo::testing::putBlockObjects(*fake, "data", layout, data);
    fake->clearOperations();
  }
  void putObject(const std::string& key, const std::string& data) {
    fake->putObject("data", key, data);
    fake->clearOperations();
  }
  std::string object(const std::string& key) const { return fake->objectData("data", key).value_or("<none>"); }
  bool exists(const std::string& key) const { return fake->objectData("data", key).has_value(); }

  template <typename Block = QvfsCloudBlock, typename... Extra>
  std::shared_ptr<Block> block(int64_t numBytes, const std::string& location, Extra... extra) {
    return std::make_shared<Block>(service, extendedBlock(numBytes, location), nullptr, extra...);
  }
  size_t gets(const std::string& key) const {
    size_t n = 0;
    for (const auto& op : fake->operations()) n += op.name == "GetObject" && op.key == key;
    return n;
  }
  size_t requestsNaming(const std::string& key) const {
    size_t n = 0;
    for (const auto& op : fake->operations()) n += op.key == key;
    return n;
  }
};

}  // namespace nsblocks

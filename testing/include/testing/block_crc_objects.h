// Block data and crc objects in the fake object store, as the write path leaves them beside each
// block of a namespace file:
//   normal block:   <dataDir>/<backendLocation>/<blockId>            the block's bytes
//                   <dataDir>/<backendLocation>/<blockId>_<gs>.meta   its crc object
//   composed block: <dataDir>/<backendLocation>/<blockId>/<i>         slice i (i = 0, 1, ...)
//                   <dataDir>/<backendLocation>/<blockId>/<i>_<gs>.meta
// A crc object is the header 00 01 02 00 00 02 00 followed by one big-endian CRC-32C per 512-byte
// chunk, the last covering a shorter final chunk.
//
//   auto blocks = ns.putFileBlocks("bucket", "/f", {1024, 100});
//   putBlockObjects(store, "data", {.dataDir = "dir", .block = blocks[0]}, data.substr(0, 1024));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_namespace_service.h"

namespace qvo::testing {

class FakeObjectStore;

// CRC-32C (Castagnoli, reflected 0x82F63B78) of `data`; bitwise, for tests.
std::uint32_t testCrc32c(std::string_view data);
// The crc object of `data`: 7 header bytes and 4 bytes per 512-byte chunk.
std::string blockCrcObject(std::string_view data);

struct BlockObjectLayout {
  std::string dataDir;                  // may be empty
  std::string backendLocation;          // key prefix below the data directory; may be empty
  NamespaceBlockInfo block;             // block id and generation stamp name the objects
  std::vector<std::uint64_t> slices;    // composed block: slice sizes; empty: a normal block
  bool withCrc = true;                  // false: the data objects only
};

// The key of the block object (normal) or of the slice directory (composed): the non-empty
// parts among dataDir, backendLocation and the decimal block id, joined by exactly one "/".
std::string blockObjectKey(const BlockObjectLayout& layout);

// Writes the block's data and crc objects into `bucket` and returns their keys, data first.
// The slice sizes of a composed block must add up to data.size() (std::invalid_argument).
std::vector<std::string> putBlockObjects(FakeObjectStore& store, const std::string& bucket,
                                         const BlockObjectLayout& layout, std::string_view data);

}  // namespace qvo::testing

// One piece of blocklet data handed to a cache writer: the blocklet, how many bytes, the buffer
// whose page holds them (or the pieces that hold them, in order, kept by `piecesOwner`), where
// they lie in the blocklet and whether they end it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QvoIOBuffer;

struct QvfsxCacheWriteRequest {
  std::shared_ptr<std::string> blockletId;
  int64_t length = 0;
  std::shared_ptr<QvoIOBuffer> buffer;
  // When not empty, the bytes instead of the buffer's page: `length` bytes in all, unchanged while
  // the owner is held.
  std::vector<std::string_view> pieces;
  std::shared_ptr<const void> piecesOwner;
  int64_t offset = 0;
  bool endOfBlocklet = false;
};

// One piece of blocklet data handed to a cache writer: the blocklet, how many bytes, the buffer
// whose page holds them, where they lie in the blocklet and whether they end it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoIOBuffer;

struct QvfsxCacheWriteRequest {
  std::shared_ptr<std::string> blockletId;
  int64_t length = 0;
  std::shared_ptr<QvoIOBuffer> buffer;
  int64_t offset = 0;
  bool endOfBlocklet = false;
};

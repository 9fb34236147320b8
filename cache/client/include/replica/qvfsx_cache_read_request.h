// One read of part of one blocklet: which blocklet, where in it, how many bytes and where they
// go. Whoever serves the read sets its source: 0 the local container (short circuit), 1 a remote
// cache node, 2 the backend store. The caller owns the buffer and keeps it alive until the read
// returns.
//
// When the buffer lies in the page of a library I/O buffer that nothing writes again once the read
// has filled it (a read-ahead piece), that I/O buffer is named as the buffer's owner: a backend
// read written back into the cache then keeps the bytes where they landed instead of copying them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoIOBuffer;

struct QvfsxCacheReadRequest {
  static constexpr int32_t kSourceLocal = 0;
  static constexpr int32_t kSourceRemote = 1;
  static constexpr int32_t kSourceBackend = 2;

  std::shared_ptr<std::string> blockletId;
  int64_t blockletIndex = 0;
  int64_t offset = 0;
  int64_t length = 0;
  int32_t readSource = kSourceLocal;
  char* buffer = nullptr;
  std::shared_ptr<QvoIOBuffer> bufferOwner;  // null: the caller's own memory
};

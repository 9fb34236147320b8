// A process-wide hold of buffer references that simulates full buffer memory: while a list is
// held its buffers stay allocated. The cache reader's write-back releases it before taking a
// buffer of its own.
#pragma once

#include <memory>
#include <vector>

class QvoIOBuffer;

using QvcomBufferRef = std::shared_ptr<QvoIOBuffer>;

class QvfsxClientMocker {
 public:
  using BufferList = std::vector<QvcomBufferRef>;

  QvfsxClientMocker() = delete;

  // Holds the list (and so its buffers) until released; a null list releases nothing.
  static void setMemoryBufferFullMock(std::shared_ptr<BufferList> list);
  static bool isMemoryBufferFullMock();
  // INFO "Release memory buffer mock"; drops the list and with it the references.
  static void releaseMemoryBufferMock();
};

// Reads ranges of one open file's blocklets from the backend store and, when asked, writes what
// it read back into the cache ("flush local"): the parts of each blocklet are gathered in I/O
// buffers as reads arrive; a complete blocklet goes as one task to a flush thread of its own,
// which hands it to the on-read cache writer from where its parts lie (one request whose pieces
// are the parts, in order: the bytes are not copied into a buffer of the blocklet's size). A
// blocklet whose parts cannot be gathered (a misaligned or short read, no buffer without waiting,
// more than 31 parts, a full flush queue, a move of the read position past it) is abandoned; at
// close, abandoned and incomplete blocklets, and those the flush thread's queue still held when it
// stopped, go to the writer's asynchronous path. No write-back failure fails a read.
//
// Reads may come from several threads; init, clearPendingFlushBlocklets and close as the
// blocklet fetcher calls them (close once, after the reads).
#pragma once

#include <cstdint>
#include <memory>

class QvfsxReadContext;
class QvfsxInodeInfo;
class QvfsxOnReadCacheWriter;
class QvoHandleCtx;
class QvoIOBuffer;

class QvfsxCacheClientReader {
 public:
  explicit QvfsxCacheClientReader(std::shared_ptr<QvfsxReadContext> readContext);
  // Stops a flush thread still running before anything it uses goes.
  ~QvfsxCacheClientReader();

  // Always 0. Without a writer, write-back stays off.
  int32_t init(std::shared_ptr<QvfsxInodeInfo> inode, bool flushLocal, int32_t bufferSize,
               std::shared_ptr<QvfsxOnReadCacheWriter> writer);
  // `length` bytes at `offset` of blocklet `index` into `destination`; a backend failure goes to
  // `ctx`. With writeBack (and flush local on) the bytes are gathered for the cache: copied into
  // part buffers, or, when `destinationOwner`'s page holds the destination and is not written
  // again, kept there (the owner is held until the blocklet is flushed or given up).
  void read(std::shared_ptr<QvoHandleCtx>& ctx, int32_t index, uint64_t offset, uint64_t length, bool writeBack,
            char* destination, const std::shared_ptr<QvoIOBuffer>& destinationOwner = nullptr);
  void asyncRead(std::shared_ptr<QvoHandleCtx>& ctx, int32_t index, uint64_t offset, uint64_t length, bool writeBack,
                 char* destination, const std::shared_ptr<QvoIOBuffer>& destinationOwner = nullptr) {
    read(ctx, index, offset, length, writeBack, destination, destinationOwner);
  }
  // Abandons the pending blocklets before the one holding `position`.
  void clearPendingFlushBlocklets(int64_t position);
  void close();

  // Write-back is on (cleared for good by a failed flush).
  bool isFlushLocal() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};

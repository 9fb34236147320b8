// The SDK reader of a file opened for reading through the cache store (DISTRIBUTED and
// unrecognised strategies). It keeps the stream position and the known file length and turns each
// read into one request to the reader implementation for a range inside that length. A read or
// seek past the known length opens the file again to learn whether it grew, and swaps the new
// reader in when it did (never for a read-only client); a reader idle for the registry's limit, or
// one that asks to be flipped, is replaced before the next read. Statuses are exported into the
// handle context of each call (internal code minus 10000; network codes as 2000).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvo_reader.h"

class QvfsxContext;
class QvfsxReaderImpl;
class QvfsxStoreHandleCtx;
class QvoStoreHandleCtx;
class QvoPreadRange;

class QvfsxReader : public QvoReader {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

  explicit QvfsxReader(const std::shared_ptr<QvfsxContext>& context);
  ~QvfsxReader() override;

  void pread(CtxPtr ctx, int64_t offset, int64_t length, char* buffer, int64_t& count) override;
  // Always refused: 4001 "qvfsx not support preadv yet." and count -1.
  void preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges, int64_t& count) override;
  void readFully(CtxPtr ctx, int64_t length, char* buffer) override;
  void read(CtxPtr ctx, int64_t length, char* buffer, int64_t& count) override;
  void seek(CtxPtr ctx, int64_t position) override;
  // Closes the current reader's stream in the registry, unless the runtime has stopped. Every
  // later call but getFileLength is refused with 1000 "Stream is closed." (tell answers -1).
  void close(CtxPtr ctx) override;
  int64_t getFileLength(CtxPtr ctx) override;
  int64_t tell(CtxPtr ctx) override;

  // Installs a reader implementation; the known length becomes its file status's size.
  void setReader(std::shared_ptr<QvfsxReaderImpl> reader);
  std::shared_ptr<QvfsxReaderImpl> getReader() const { return std::atomic_load(&_reader); }

  // One request for `length` bytes at `offset` to the current reader; the outcome in ctx.
  void doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional);
  // When `end` lies past `knownLength`, opens the file again and swaps the new reader in if the
  // file grew; otherwise the new reader's stream is closed again.
  void checkEOF(const CtxPtr& ctx, int64_t end, int64_t knownLength);
  // Replaces the current reader when the registry reports it idle or it asks to be flipped.
  void checkIdleOrHeavy(const CtxPtr& ctx);
  // Exports an internal code into ctx: 0 clears it.
  static void setStatus(const CtxPtr& ctx, int32_t code, const std::shared_ptr<std::string>& message);

 private:
  std::shared_ptr<QvfsxReaderImpl> _reader;  // atomic loads and stores; replaced under _readerMutex
  std::atomic<int64_t> _fileLength{0};
  std::atomic<int64_t> _position{0};
  std::mutex _positionMutex;
  std::mutex _readerMutex;
  bool _readOnly = false;
  std::atomic<bool> _closed{false};
  // Refuses a call on a closed reader.
  bool refusedAsClosed(const CtxPtr& ctx) const;
};

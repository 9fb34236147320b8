// The SDK reader of a file opened for reading through the cache store when its cache set is a
// hash ring (DHT). Thin: it keeps a position, hands every read to the reader implementation and
// takes the byte count it reports; the end of the file is the slicelet reader's to decide. The
// length known at open may be unknown (negative): getFileLength then asks for it, and keeps
// asking after failures. Statuses are exported into the handle context of each call.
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
class QvoStoreHandleCtx;
class QvoPreadRange;

class QvfsxDHTReader : public QvoReader {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

  explicit QvfsxDHTReader(const std::shared_ptr<QvfsxContext>& context);
  ~QvfsxDHTReader() override;

  // Reads up to `length` bytes at `offset`, then advances the position by the count.
  void pread(CtxPtr ctx, int64_t offset, int64_t length, char* buffer, int64_t& count) override;
  void preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges, int64_t& count) override;
  void readFully(CtxPtr ctx, int64_t length, char* buffer) override;
  void read(CtxPtr ctx, int64_t length, char* buffer, int64_t& count) override;
  void seek(CtxPtr ctx, int64_t position) override;
  void close(CtxPtr ctx) override;
  // The known length; asked for while it is unknown (negative).
  int64_t getFileLength(CtxPtr ctx) override;
  int64_t tell(CtxPtr ctx) override;

  // Installs the reader implementation once; takes its file status's size and name.
  void setReader(std::shared_ptr<QvfsxReaderImpl> reader);
  std::shared_ptr<QvfsxReaderImpl> getReader() const { return std::atomic_load(&_reader); }

  // One request to the reader; the bytes it copied, or -1 (also after a failure, with the status
  // in ctx).
  int64_t doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional, bool fully);
  static void setStatus(const CtxPtr& ctx, int32_t code, const std::shared_ptr<std::string>& message);

 private:
  std::shared_ptr<QvfsxReaderImpl> _reader;  // atomic loads and stores
  std::atomic<int64_t> _fileLength{0};
  // The reader's status gave no size: its own seek refuses every position until it has read.
  std::atomic<bool> _sizeUnknown{false};
  std::atomic<int64_t> _position{0};
  std::mutex _positionMutex;
  std::mutex _readerMutex;
  std::shared_ptr<std::string> _fileName;
};

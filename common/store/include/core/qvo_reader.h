// Interface of a back end's stream reader, kept in the stream's QvoIOContext. Every operation
// reports failures through the handle context it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QvoStoreHandleCtx;
class QvoPreadRange;

class QvoReader {
 public:
  QvoReader() = default;
  QvoReader(const QvoReader&) = delete;
  QvoReader& operator=(const QvoReader&) = delete;

  // Reads up to length bytes at offset without moving the stream position.
  virtual void pread(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, int64_t length, char* buffer,
                     int64_t& bytesRead) = 0;
  // Serves every range into its own buffer; bytesRead is the total over all ranges.
  virtual void preadv(std::shared_ptr<QvoStoreHandleCtx> ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
                      int64_t& bytesRead) = 0;
  // Reads exactly length bytes at the current position; the end of the file before that fails.
  virtual void readFully(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer) = 0;
  // Reads up to length bytes at the current position and advances it.
  virtual void read(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer, int64_t& bytesRead) = 0;
  virtual void seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) = 0;
  virtual void close(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  virtual int64_t getFileLength(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  virtual int64_t tell(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  virtual ~QvoReader() = default;
};

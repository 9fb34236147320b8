// Interface of the readers behind an object-store file opened for reading. Every operation reports
// through the handle context it is given; calls on one reader never overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvoStoreHandleCtx;
class QvoPreadRange;

class QvdcAbstractReader {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using RangeList = std::vector<std::shared_ptr<QvoPreadRange>>;

  virtual void init(const CtxPtr& ctx, std::shared_ptr<std::string> path, int64_t fileLength, bool columnar) = 0;
  // Sequential read of [offset, offset + length) through read-ahead.
  virtual void read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) = 0;
  // Positional read of [offset, offset + length).
  virtual void pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) = 0;
  // Vectored read; leaves `ranges` sorted by offset, then length.
  virtual void preadv(const CtxPtr& ctx, RangeList& ranges) = 0;
  virtual void close(const CtxPtr& ctx) = 0;
  // The file length to use for a request of [offset, offset + length).
  virtual int64_t updateFileSizeIfNeed(const CtxPtr& ctx, int64_t offset, int64_t length) = 0;

  virtual ~QvdcAbstractReader() = default;
};

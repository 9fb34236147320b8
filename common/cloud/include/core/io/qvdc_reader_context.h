// Back-end range reads of one open object: a positional read fetches one span straight into the
// caller's buffer (preadBackend, synchronous), a merged group of a vectored read fetches one span
// and spreads it over the group's ranges (lazyPreadBackend, a coroutine). Every fetch is one ranged
// GetObject. The inner stream holding the parsed bucket and key is made once, on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/coro/lazy.h"

class QvdcObjectHttpOptions;
class QvoStoreHandleCtx;
class QvoPreadRange;

class QvdcReaderInnerStream {
 public:
  using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using RangeListPtr = std::shared_ptr<std::vector<std::shared_ptr<QvoPreadRange>>>;

  // Parses the path on a context of its own; a path that does not parse leaves the key and bucket
  // as the parser left them, and the request then fails in the REST call.
  QvdcReaderInnerStream(const std::shared_ptr<std::string>& path, std::shared_ptr<QvdcObjectHttpOptions> options);

  // One ranged GET of [offset, offset + length) into `buffer`, on a context of its own whose
  // failure is copied into ctx.
  void readFully(const CtxPtr& ctx, int64_t offset, char* buffer, int64_t length);
  // One ranged GET of the span [offset, offset + length) for the ranges of one merged group; the
  // outcome is left in ctx.
  qvrt::coro::Lazy<void> lazyReadFully(CtxPtr ctx, int64_t offset, int64_t length, RangeListPtr ranges);
  void close() {}

  const std::shared_ptr<std::string>& getBucket() const { return _bucket; }
  const std::shared_ptr<std::string>& getObjectKey() const { return _objectKey; }

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _httpOptions;
  std::shared_ptr<std::string> _objectKey;
  std::shared_ptr<std::string> _bucket;
};

class QvdcReaderContext {
 public:
  using CtxPtr = QvdcReaderInnerStream::CtxPtr;
  using RangeListPtr = QvdcReaderInnerStream::RangeListPtr;

  QvdcReaderContext(std::shared_ptr<std::string> path, std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcReaderContext();
  QvdcReaderContext(const QvdcReaderContext&) = delete;
  QvdcReaderContext& operator=(const QvdcReaderContext&) = delete;

  void preadBackend(const CtxPtr& ctx, char* buffer, int64_t offset, int64_t length);
  // Does nothing until awaited. The context must outlive the coroutine; the coroutine holds its own
  // references to ctx and the ranges.
  qvrt::coro::Lazy<void> lazyPreadBackend(CtxPtr ctx, int64_t offset, int64_t length, RangeListPtr ranges);
  void openStream();

 private:
  std::shared_ptr<QvdcReaderInnerStream> stream();

  std::shared_ptr<QvdcObjectHttpOptions> _httpOptions;
  std::shared_ptr<std::string> _path;
  std::shared_ptr<QvdcReaderInnerStream> _stream;
  std::atomic<bool> _streamReady{false};
  std::mutex _streamLock;
};

// The reader of a file whose cache set reads peer to peer. A positional read is checked against
// the file size, cut into objects and, inside each, into one read task per blocklet writing
// straight into the caller's buffer; the local blocklet store serves what it holds, the
// manager's downloader the rest; the call is completed once, with the reply or the first error.
// An ordinary cache reader of the file is the backup reader: it serves blocklets no peer gives.
//
// The runtime serves no peers, so `init` fails with 11007 "Start client server failed." and the
// open falls back to the ordinary read path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "readwrite/qvfsx_reader_impl.h"

class QvfsxClientMain;
class QvfsxFileStoreOpContext;

class QvfsxP2PReaderImpl : public QvfsxReaderImpl {
 public:
  // Makes the (uninitialised) ordinary cache reader that becomes the backup reader.
  using CacheReaderMaker = std::function<std::shared_ptr<QvfsxReaderImpl>(const std::shared_ptr<QvfsxClientMain>&)>;

  QvfsxP2PReaderImpl(std::shared_ptr<QvfsxClientMain> runtime, std::shared_ptr<std::string> path,
                     std::shared_ptr<QvfsxFileStoreOpContext> opContext, CacheReaderMaker makeCacheReader = {});
  ~QvfsxP2PReaderImpl() override;

  int32_t init(const std::shared_ptr<QvfsxReadContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx) override;
  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override;
  void read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override { pread(call); }
  int32_t doSeek(int32_t) override { return 0; }
  // Drops the backup reader (closing the cache reader once no fetch holds it), then the stream.
  void close() override;
  // The backup reader's read context; null before a successful init and after close.
  std::shared_ptr<QvfsxReadContext> getReadContext() override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

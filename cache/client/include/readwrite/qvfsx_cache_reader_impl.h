// The outer reader of every read policy but P2P: init picks the inner reader by the strategy of
// the cache set that covers the file (the blocklet-mode reader for DISTRIBUTED and the local
// strategy, the slicelet reader for DHT), hands it the cache set's positional-read threshold and
// then forwards reads, seeks and close to it.
#pragma once

#include <memory>

#include "readwrite/qvfsx_reader_impl.h"

class QvfsxInnerReader;

class QvfsxCacheReaderImpl : public QvfsxReaderImpl {
 public:
  explicit QvfsxCacheReaderImpl(std::shared_ptr<QvfsxClientMain> runtime);
  ~QvfsxCacheReaderImpl() override;

  // The inner reader's init result; -1 after 11007 "No cache set matched" when no cache set
  // covers the file's name.
  int32_t init(const std::shared_ptr<QvfsxReadContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx) override;
  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override;
  void read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override;
  int32_t doSeek(int32_t position) override;
  // Closes the inner reader, then removes the stream from the registry.
  void close() override;
  std::shared_ptr<QvfsxReadContext> getReadContext() override { return std::atomic_load(&_context); }

  // The inner reader chosen by init; null before.
  std::shared_ptr<QvfsxInnerReader> getInnerReader() const { return std::atomic_load(&_inner); }

 private:
  std::shared_ptr<QvfsxReadContext> _context;  // atomic loads and stores
  std::shared_ptr<QvfsxInnerReader> _inner;    // atomic loads and stores
};

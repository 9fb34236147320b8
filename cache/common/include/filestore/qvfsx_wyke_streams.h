// The streams of the data-lake file store over a file the SDK file-system store has opened: each
// operation is one SDK stream call (the positional write: a tell, a seek when the SDK stream
// stands elsewhere, a write) on a fresh SDK handle context bound to the file's I/O context. The
// SDK stream keeps the position; these classes keep no buffer. Neither destructor closes the SDK
// stream: closing (and, for a writer, completing the file) is the caller's duty.
#pragma once

#include <memory>

#include "filestore/qvfsx_file_store.h"

class QvoStore;
class QvoIOContext;

class QvfsxWykeInputStream : public QvfsxFileStoreInputStream {
 public:
  QvfsxWykeInputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                       std::shared_ptr<QvoIOContext> ioContext);
  ~QvfsxWykeInputStream() override;

  void init(QvfsxCtxRef ctx) override;
  // Exactly length bytes from the SDK stream's position; past the end 14126.
  void readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  // Exactly length bytes at position, the sequential position unmoved; a short answer is 13005.
  void readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  // Closes the SDK stream; afterwards init, reads and seek are refused (13005) without an SDK call.
  void close(QvfsxCtxRef ctx) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

class QvfsxWykeOutputStream : public QvfsxFileStoreOutputStream {
 public:
  QvfsxWykeOutputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                        std::shared_ptr<QvoIOContext> ioContext);
  ~QvfsxWykeOutputStream() override;

  void init(QvfsxCtxRef ctx) override;
  bool isFlushEnabled(QvfsxCtxRef) override { return true; }
  void flush(QvfsxCtxRef ctx) override;
  int64_t tell(QvfsxCtxRef ctx) override;
  void write(QvfsxCtxRef ctx, const char* data, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  // At the position tell reports: one write; elsewhere a seek first, and nothing is written when
  // the SDK stream refuses it.
  void write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) override;
  void close(QvfsxCtxRef ctx) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

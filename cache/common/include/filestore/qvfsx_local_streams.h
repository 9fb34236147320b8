// The local file store's streams over one descriptor each. Every read and write transfers the
// whole count (looping over short counts and EINTR) straight between the file and the caller's
// memory: no buffer, no read-ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filestore/qvfsx_file_store.h"

// Reads of an exact count, sequential (serialised with seek) or positional (lock-free). A count
// that does not arrive whole fails with 40000. The stream owns the descriptor until close.
class QvfsxLocalInputStream : public QvfsxFileStoreInputStream {
 public:
  QvfsxLocalInputStream(const std::shared_ptr<std::string>& path, std::shared_ptr<QvfsxFileStore> store, int32_t fd);
  ~QvfsxLocalInputStream() override;

  void init(QvfsxCtxRef ctx) override;
  void readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  void readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  void close(QvfsxCtxRef ctx) override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

// Writes at the stream's position or at an offset; failures carry 14115. No lock: the owner
// serialises its calls. The stream owns the descriptor until close.
class QvfsxLocalOutputStream : public QvfsxFileStoreOutputStream {
 public:
  QvfsxLocalOutputStream(const std::shared_ptr<QvfsxPath>& path, int32_t fd, int64_t start);
  ~QvfsxLocalOutputStream() override;

  void init(QvfsxCtxRef ctx) override;
  bool isFlushEnabled(QvfsxCtxRef ctx) override { return true; }
  void flush(QvfsxCtxRef ctx) override;
  int64_t tell(QvfsxCtxRef ctx) override;
  void write(QvfsxCtxRef ctx, const char* data, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  void write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) override;
  // A failing close(2) is reported (14115); the caller's context is a fresh one either way.
  void close(QvfsxCtxRef ctx) override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

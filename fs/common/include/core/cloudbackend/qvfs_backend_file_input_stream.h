// Reads one object of the object store: a byte range straight into the caller's buffer
// (sequential from the stream's position, or at an offset) or the whole object into a string.
// Each read is one get-object call of its own, never retried; every read exists as a coroutine
// and as a blocking form that runs the same coroutine to completion on the calling thread.
//
// Positional reads share nothing and run concurrently. Whole-object reads and seek are serialised
// by the stream; sequential reads are not: the caller runs one sequential read or seek at a time.
// The caller keeps the stream, the buffer and the body slot alive until a read has finished.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "runtime/coro/lazy.h"

class QvdcStoreConfig;
class QvoObjectOperation;
class QvoOperationOptions;
class QvoStore;

class QvfsBackendFileInputStream {
 public:
  virtual ~QvfsBackendFileInputStream() = default;
  virtual QvfsStatusPtr init() = 0;
  virtual QvfsStatusPtr readFully(char* buffer, int64_t length) = 0;
  virtual qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(char* buffer, int64_t length) = 0;
  virtual QvfsStatusPtr seek(int64_t position) = 0;
  virtual QvfsStatusPtr readFully(int64_t offset, char* buffer, int64_t length) = 0;
  virtual qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(int64_t offset, char* buffer, int64_t length) = 0;
  virtual QvfsStatusPtr readFully(std::shared_ptr<std::string>& body) = 0;
  virtual qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(std::shared_ptr<std::string>& body) = 0;
  virtual void close() = 0;
};

class QvfsVosFileInputStream : public QvfsBackendFileInputStream {
 public:
  // Takes bucket and key from the path; no I/O.
  QvfsVosFileInputStream(std::shared_ptr<std::string> path, std::shared_ptr<QvdcStoreConfig> storeConfig,
                         std::shared_ptr<QvoOperationOptions> options);
  // Reads through a store and its object operations already looked up for the configuration.
  QvfsVosFileInputStream(std::shared_ptr<std::string> path, std::shared_ptr<QvdcStoreConfig> storeConfig,
                         std::shared_ptr<QvoOperationOptions> options, std::shared_ptr<QvoStore> store,
                         std::shared_ptr<QvoObjectOperation> objectOperation);
  ~QvfsVosFileInputStream() override;

  // Looks up the store of the configuration and its object operations unless given; asks the
  // store nothing.
  QvfsStatusPtr init() override;
  QvfsStatusPtr readFully(char* buffer, int64_t length) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(char* buffer, int64_t length) override;
  // Always OK; the position is not checked.
  QvfsStatusPtr seek(int64_t position) override;
  QvfsStatusPtr readFully(int64_t offset, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(int64_t offset, char* buffer, int64_t length) override;
  QvfsStatusPtr readFully(std::shared_ptr<std::string>& body) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncReadFully(std::shared_ptr<std::string>& body) override;
  void close() override {}

  const std::string& getBucket() const;
  const std::string& getObjectKey() const;
  int64_t getPosition() const;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

// Reader of one byte range of one block for an input stream. Sequential reads and skips move the
// reader's position; positional reads count from the start of the range and leave it alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "runtime/coro/lazy.h"

class QvfsBlockReader {
 public:
  // `uuid` identifies the stream read for (the label of its read-ahead metrics).
  explicit QvfsBlockReader(std::shared_ptr<std::string> uuid) : _uuid(std::move(uuid)) {}
  virtual ~QvfsBlockReader() = default;

  virtual QvfsStatusPtr init() { return QvfsStatus::OK(); }
  virtual int64_t available() = 0;
  // Exactly `length` bytes at the position into `buffer`, or a failure with the position unchanged.
  virtual QvfsStatusPtr read(char* buffer, int64_t length, int64_t& bytesRead) = 0;
  // Readers without positional reads answer 30003 "Random read not supported".
  virtual QvfsStatusPtr pread(int64_t position, char* buffer, int64_t length);
  virtual qvrt::coro::Lazy<QvfsStatusPtr> asyncPread(int64_t position, char* buffer, int64_t length);
  // Moves the position by `count`, which may be negative.
  virtual QvfsStatusPtr skip(int64_t count) = 0;

  const std::shared_ptr<std::string>& getUUID() const { return _uuid; }

 private:
  const std::shared_ptr<std::string> _uuid;
};

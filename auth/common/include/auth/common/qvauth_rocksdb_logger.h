// The information log of the local key-value store: RocksDB's lines are kept in memory and, when
// RocksDB flushes its log while the process log is a file log, appended to
// "<log dir>/<name>-rocksdb.log", which is first rolled to ".1" once it is above 64 MiB.
#pragma once

#include <rocksdb/env.h>

#include <cstdarg>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

class QvauthRocksdbLogger : public rocksdb::Logger {
 public:
  static constexpr uint64_t kRollSize = 67108864;

  explicit QvauthRocksdbLogger(std::shared_ptr<std::string> name);
  ~QvauthRocksdbLogger() override = default;

  using rocksdb::Logger::Logv;
  void Logv(const char* format, va_list ap) override;
  void Logv(const rocksdb::InfoLogLevel level, const char* format, va_list ap) override;
  void Flush() override;

  // The text waiting for the next flush.
  std::string pending() const;
  // Writes the pending text into the log file of `logDir` (rolling it first when too large).
  void flushTo(const std::string& logDir);

 private:
  std::shared_ptr<std::string> _name;
  mutable std::mutex _mutex;
  std::ostringstream _buffer;
};

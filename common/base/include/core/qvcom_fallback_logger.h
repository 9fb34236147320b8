// Fallback synchronous logger: usable from the first instruction of the process, independent of
// the process logger. Each line is formatted and written at once under one mutex, by default to
// standard output (INFO) and standard error (WARNING and above).
//
// Fallback logging pattern for code that may run before the process logger is up:
//   SyncLogger::getInstance()->log(__FILE__, __LINE__, google::GLOG_WARNING, text);
//   if (QvcomLogging::isLoggingReady()) LOG(WARNING) << text;
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class LogBackend : public std::enable_shared_from_this<LogBackend> {
 public:
  // The stream is owned by the caller and must outlive the backend.
  LogBackend(std::ostream* stream, int32_t minSeverity = 0, bool flushEachLine = true);
  virtual void flush();
  virtual ~LogBackend();

  std::ostream* stream() const { return stream_; }
  int32_t minSeverity() const { return minSeverity_; }
  bool flushEachLine() const { return flushEachLine_; }

 protected:
  std::ostream* stream_;
  int32_t minSeverity_;
  bool flushEachLine_;
};

class FileLogBackend : public LogBackend {
 public:
  // Opens path for appending, or emptied when append is false. A file that cannot be opened
  // leaves the stream failed; lines written to it are lost.
  FileLogBackend(const std::string& path, bool append, int32_t minSeverity = 0, bool flushEachLine = true);
  // Adopts an open descriptor.
  FileLogBackend(const std::string& path, int fd, int32_t minSeverity, bool flushEachLine);
  void flush() override;
  ~FileLogBackend() override;

  const std::shared_ptr<std::string>& path() const { return path_; }
  bool isOpen() const;

 private:
  std::shared_ptr<std::string> path_;
  std::shared_ptr<std::ostream> file_;
  std::shared_ptr<std::streambuf> buf_;
};

class SyncLoggerImpl {
 public:
  SyncLoggerImpl() = default;

  void init(int32_t minSeverity, bool alwaysFlush);
  void setLogInFile(bool flag) { writeToBackends_ = flag; }
  // Writes one line; no lock.
  void log(const char* file, int32_t line, int32_t severity, const char* message);
  void addBackend(std::shared_ptr<LogBackend> backend) { backends_.push_back(std::move(backend)); }
  void flushAll();
  void clearBackends();
  bool hasBackends() const { return !backends_.empty(); }

  // The line as log() writes it, for the time t.
  static std::string formatLine(const char* file, int32_t line, int32_t severity, const char* message, time_t t);

 private:
  bool alwaysFlush_ = false;
  bool writeToBackends_ = false;
  int32_t minSeverity_ = 0;
  std::vector<std::shared_ptr<LogBackend>> backends_;
};

class SyncLogger {
 public:
  static SyncLogger* getInstance();

  void log(const char* file, int32_t line, int32_t severity, const char* message);
  void log(const char* file, int32_t line, int32_t severity, const std::string& message);

  // First-time set-up; with logInFile the lines go to "/tmp/qvo_safelog_<euid>_<name>_info.log"
  // (emptied at each start). A name holding '/' or ".." is refused: lines stay on the standard
  // streams. Later calls do nothing.
  static void initWith(const char* file, int32_t line, const std::shared_ptr<std::string>& name, bool logInFile);
  // True when name can be part of the fallback file name.
  static bool isValidName(const std::string& name);
  static std::string fallbackLogPath(const std::string& name);

  void init(const std::string& path, int32_t minSeverity, bool alwaysFlush);
  static void initWithFilePath(const std::string& path, int32_t minSeverity, bool alwaysFlush);
  static void initWithIOStream(std::ostream* out, std::ostream* err, bool alwaysFlush);

  std::shared_ptr<LogBackend> addOutputStream(std::ostream* stream, int32_t minSeverity, bool flushEachLine);
  std::shared_ptr<FileLogBackend> addLogFileOutputStream(const std::string& path, bool append, int32_t minSeverity,
                                                         bool flushEachLine);
  void flushAllStreams();
  void stop();
  static void shutDown();

  bool isInited() const { return inited_; }
  void setImpl(std::shared_ptr<SyncLoggerImpl> impl) { impl_ = std::move(impl); }
  const std::shared_ptr<SyncLoggerImpl>& getImpl() const { return impl_; }

  SyncLogger() = default;

 private:
  static std::mutex _m;
  bool inited_ = false;
  std::shared_ptr<SyncLoggerImpl> impl_ = std::make_shared<SyncLoggerImpl>();
};

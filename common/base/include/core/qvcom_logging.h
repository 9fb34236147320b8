// Process logger: decides where the records of the logging facade go. At most one per process;
// the first hold starts it, the last release stops it.
//
//   QvcomLoggingConf conf(dir, program, level, verbose, sync, minicore, cleaner, version, rev);
//   QvcomLogging::initWith(conf, [] { return new QvcomFileLogging(); });
//   ...
//   QvcomLogging::shutDown();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvcom_log_cleaner.h"

namespace spdlog {
class logger;
}

class QvcomLoggingConf {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  static constexpr const char* kDefaultPattern = "%L%m%d %H:%M:%S.%f %t %@] %v";
  static constexpr uint64_t kSyncMaxFileSize = 201326592;    // 192 MiB
  static constexpr uint64_t kAsyncMaxFileSize = 536870912;   // 512 MiB

  QvcomLoggingConf(StrPtr dir, StrPtr program, int32_t level, int32_t verbose, bool syncFlush, bool minicore,
                   bool cleaner, StrPtr version, StrPtr gitRevision);
  QvcomLoggingConf(StrPtr dir, StrPtr program, int32_t level, int32_t verbose, bool syncFlush, bool minicore,
                   bool cleaner, StrPtr version, StrPtr gitRevision, StrPtr pattern);

  const StrPtr& getDir() const { return dir_; }
  const StrPtr& getProgram() const { return program_; }
  int32_t getLevel() const { return level_; }
  int32_t getVerbose() const { return verbose_; }
  bool isSyncFlush() const { return syncFlush_; }
  bool isMinicore() const { return minicore_; }
  bool isCleaner() const { return cleaner_; }
  bool isSingleInstance() const { return singleInstance_; }
  void setSingleInstance(bool v) { singleInstance_ = v; }
  const StrPtr& getVersion() const { return version_; }
  const StrPtr& getGitRevision() const { return gitRevision_; }
  int32_t getMaxFiles() const { return maxFiles_; }
  void setMaxFiles(int32_t v) { maxFiles_ = v; }
  bool isOptimizeQueue() const { return optimizeQueue_; }
  void setOptimizeQueue(bool v) { optimizeQueue_ = v; }
  const StrPtr& getPattern() const { return pattern_; }

  // Overrides: rotation size (0: 192 MiB synchronous, 512 MiB asynchronous) and the cleaner's
  // interval and budgets.
  uint64_t getMaxFileSize() const { return maxFileSize_; }
  void setMaxFileSize(uint64_t v) { maxFileSize_ = v; }
  const QvcomLogCleanerOptions& getCleanerOptions() const { return cleanerOptions_; }
  void setCleanerOptions(const QvcomLogCleanerOptions& v) { cleanerOptions_ = v; }

 private:
  StrPtr dir_;
  StrPtr program_;
  int32_t level_;
  int32_t verbose_;
  bool syncFlush_;
  bool minicore_;
  bool cleaner_;
  bool singleInstance_ = false;
  StrPtr version_;
  StrPtr gitRevision_;
  int32_t maxFiles_ = 3;
  bool optimizeQueue_ = false;
  StrPtr pattern_;
  uint64_t maxFileSize_ = 0;
  QvcomLogCleanerOptions cleanerOptions_;
};

class QvcomLogging {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Factory = std::function<QvcomLogging*()>;

  // The default directory; the effective user id is appended to it ("/tmp/tarvosdk-log-<euid>").
  static constexpr const char* kDefaultLogDir = "/tmp/tarvosdk-log";

  virtual ~QvcomLogging();
  // Starts the variant once; false when the start failed (logging is then switched off).
  virtual bool logInit(QvcomLoggingConf conf) = 0;
  virtual bool isLogInited() = 0;
  virtual void logShutdown();
  virtual StrPtr getCoreFileName() = 0;
  virtual StrPtr getLogName() = 0;
  // Keeps the asynchronous pool alive for the rest of the process and detaches its workers.
  virtual void detach();

  // Adds a hold; the first creates and starts the instance. A failed start releases the hold
  // again and returns false.
  static bool initWith(QvcomLoggingConf conf, const Factory& factory);
  // Releases a hold; the last one stops the instance (never with single instance set).
  static void shutDown();
  static bool isLoggingReady();
  static QvcomLogging* getInstance();
  // Installs the crash handler for SIGABRT, SIGFPE, SIGILL and SIGSEGV (once; chained to the
  // previous handlers; skipped inside a Java VM).
  static void installSignalHandler();
  // Steps aside for a Java virtual machine that hosts the process: where the crash handler is
  // still the installed one it gives the previous handlers back, and it is not installed later.
  static void releaseSignalHandler();
  // Number of holds (for diagnostics and tests).
  static int32_t holdCount();

 protected:
  QvcomLogging() = default;

  std::shared_ptr<spdlog::logger> prevDefaultLogger_;
  std::shared_ptr<spdlog::logger> logger_;
};

class QvcomFileLogging : public QvcomLogging {
 public:
  QvcomFileLogging() = default;
  ~QvcomFileLogging() override = default;

  bool logInit(QvcomLoggingConf conf) override;
  bool isLogInited() override { return inited_; }
  StrPtr getCoreFileName() override { return coreFileName_; }
  StrPtr getLogName() override { return logName_; }
  StrPtr getLogDir() { return logDir_; }

 private:
  bool start(const QvcomLoggingConf& conf);
  bool startSteps(const QvcomLoggingConf& conf);

  StrPtr logName_;
  StrPtr coreFileName_;
  bool inited_ = false;
  StrPtr logDir_;
  QvcomLogCleaner* cleaner_ = nullptr;  // runs until the process ends
};

class QvcomConsoleLogging : public QvcomLogging {
 public:
  QvcomConsoleLogging() = default;
  ~QvcomConsoleLogging() override = default;

  bool logInit(QvcomLoggingConf conf) override;
  bool isLogInited() override { return inited_; }
  StrPtr getCoreFileName() override { return coreFileName_; }
  StrPtr getLogName() override { return logName_; }

 private:
  StrPtr logName_;
  StrPtr coreFileName_;
  bool inited_ = false;
  void* unused_ = nullptr;
};

// Replaces the process's default logger, keeping the 20 most recently installed ones alive.
void setDefaultLogger(std::shared_ptr<spdlog::logger> logger);

// Stops the running instance's logging (flush, stop, previous default logger back).
void loggingExitHandler();

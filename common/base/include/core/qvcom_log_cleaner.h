// Background cleaner of a log directory: removes the program's log files older than the maximum
// age and, of the younger ones, keeps only the newest within a count and byte budget.
// It never follows symbolic links, never truncates, and never removes the live log file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct QvcomLogCleanerOptions {
  int64_t scanIntervalMillis = 1000;       // pause between passes (waited in ten steps)
  int64_t maxAgeHours = 72;                // files older than this (whole hours) are removed
  int64_t maxRetainedFiles = 30;           // a file goes once more than this many newer ones are
  uint64_t maxRetainedBytes = 3145728000;  // retained (31 stay), or their sizes exceed this
};

class QvcomLogCleanerImpl;

class QvcomLogCleaner {
 public:
  // Scans dir for regular files whose names start with program; nothing runs until start().
  QvcomLogCleaner(const std::string& dir, const std::string& program);
  QvcomLogCleaner(const std::string& dir, const std::string& program, const QvcomLogCleanerOptions& options);
  ~QvcomLogCleaner();

  QvcomLogCleaner(const QvcomLogCleaner&) = delete;
  QvcomLogCleaner& operator=(const QvcomLogCleaner&) = delete;

  // The file being written now; it is never removed.
  void setLiveLog(const std::string& path);

  // Starts the worker thread (once).
  void start();
  // Sets stop and joins the worker.
  void stop();

  // One pass over the directory on the calling thread. False when dir is not a directory.
  bool scanOnce();

 private:
  std::shared_ptr<QvcomLogCleanerImpl> impl_;
};

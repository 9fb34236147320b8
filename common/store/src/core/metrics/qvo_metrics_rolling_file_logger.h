// Writer of the metrics dump files: where they go (per-process directory with time-stamped files,
// or one file per process named through the process-mapping file), one record per dump, rollover
// and the cleaning of old dump directories.
//
// Files are private: directories this writer creates are 0700 and must be real directories owned
// by the effective user; a file is first written under a temporary name (0600, created
// exclusively) and renamed into place, so a reader never sees an empty or half-written file and a
// planted link at the target is replaced, never followed. Names taken from the mapping file or the
// environment must be plain names ([A-Za-z0-9._-], not "." or ".."). The cleaner removes only
// directories of the kinds this writer creates, owned by the user, and in them only dump files,
// never following links.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QvoMetricsRollingFileLogger {
 public:
  struct MappingInfo {
    std::string type;
    std::string service;
    std::string component;
    std::string processname;
  };

  // What the writer reads of its process and the time; tests replace parts of it.
  struct Environment {
    std::function<int32_t()> pid;
    // Command line of a process, as getProcessCmdline gives it.
    std::function<std::string(int32_t)> cmdline;
    std::function<std::optional<std::string>(const std::string&)> getenv;
    std::function<std::chrono::system_clock::time_point()> now;
  };

  static constexpr const char* kMappingFileName = "process-mapping.txt";

  QvoMetricsRollingFileLogger(std::string fileDir, std::string baseName, uint64_t maxFileSize, int32_t maxFileCount,
                              std::string mappingDir, int64_t retentionSeconds, bool pidEnable, bool pidAppendEnable,
                              Environment env = {});
  ~QvoMetricsRollingFileLogger();
  QvoMetricsRollingFileLogger(const QvoMetricsRollingFileLogger&) = delete;
  QvoMetricsRollingFileLogger& operator=(const QvoMetricsRollingFileLogger&) = delete;

  // Chooses the file directory and file and prepares the directories; false: no dump.
  bool init();
  // Writes one record: the local time, a blank, the text and a line end.
  void log(const std::string& json);
  // One cleaning pass over the base directory.
  void clean_old_directories();

  // Entries of a mapping file; empty when it cannot be opened (or is not a regular file owned by
  // the user or root) or holds an invalid line.
  static std::vector<MappingInfo> parseFile(const std::string& path);
  // /proc/<pid>/cmdline with its zero bytes turned into ",".
  static std::string getProcessCmdline(int32_t pid);
  MappingInfo findMappingInfoByCmdline(const std::string& cmdline) const;
  bool openNewLogFile();
  std::string generateLogFilename() const;
  std::string currentTimestamp() const;
  std::string currentDateTime() const;
  void rolloverFiles();
  int32_t find_directory(const char* path);
  int32_t RemoveDirectory(const std::string& path);

  // A name that may be used as one path component.
  static bool isSafeName(const std::string& name);

  const std::string& fileDirectory() const { return _fileDirectory; }
  const std::string& currentFile() const { return _currentFile; }
  // Cleaner ages are measured against this many seconds since the epoch (tests move it).
  void setCleanerNowForTest(std::function<int64_t()> now) { _cleanerNow = std::move(now); }

 private:
  bool appendRecord(const std::string& record);
  bool writeWhole(const std::string& path, const std::string& record);
  void closeFile();
  bool isOwnDirectoryName(const std::string& name) const;

  const std::string _fileDir;
  std::string _fileDirectory;
  std::string _fixedFilePath;
  const std::string _baseName;
  const uint64_t _maxFileSize;
  const int32_t _maxFileCount;
  int _fd = -1;
  uint64_t _position = 0;
  bool _created = false;  // the current file was written at least once
  const int64_t _retentionSeconds;
  std::string _currentFile;
  const std::string _mappingDir;
  std::vector<MappingInfo> _mapping;
  const bool _pidEnable;
  const bool _pidAppendEnable;
  Environment _env;
  std::function<int64_t()> _cleanerNow;
};

// Static helpers through which the local file store and its streams touch the local POSIX file
// system; where the rules are the base library's, they are its QvcomFileUtil. They report
// through return values only; failed system calls are logged at WARNING with their error
// number, and file-system library errors become the negative result.
//
// Paths are used exactly as passed. Times are milliseconds since the epoch.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxInodeInfo;

class QvfsxLocalFileUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Names = std::shared_ptr<std::vector<StrPtr>>;

  QvfsxLocalFileUtil() = delete;

  // ---- kinds, existence, metadata ----
  static bool checkDir(const char* path);
  static bool checkFile(const char* path);
  static bool checkSymlink(const char* path);
  // A dangling link does not exist.
  static bool exist(const char* path);
  static bool isFolderWritable(const char* path);
  static bool checkExecutePermission(const char* path);
  static bool setExecutePermission(const char* path);
  static bool getFileSize(const char* path, uint64_t& size);
  static int64_t getFileSizeInByte(const char* path);
  static bool getATime(const char* path, int64_t& time);
  static bool getMTime(const char* path, int64_t& time);
  static int64_t getATimeFromStat(struct stat st);
  static int64_t getMTimeFromStat(struct stat st);
  static StrPtr getParent(const char* path);
  // The status of the path itself (a link is not followed).
  static bool getStatus(const char* path, QvfsxInodeInfo& info);

  // ---- creation, removal, renaming ----
  static bool makeDir(const char* path);
  // True for any existing path; otherwise makes it with its parents and gives the last one mode.
  static bool mkdirIfNotExists(const char* path, uint16_t mode);
  // Removes the tree without following links; -1 when the directory cannot be opened or part of
  // the tree stays.
  static int removeDir(const char* path);
  static bool deleteFile(const char* path);
  static int rename(const char* from, const char* to);
  static int unlinkFile(const char* path);
  static int linkFile(const char* existing, const char* newName);
  static bool truncate(const char* path, uint64_t size);

  // ---- listings and totals ----
  static Names listFiles(const char* path);
  static Names listDirs(const char* path);
  static Names listFilesAndDirs(const char* path);
  static int64_t getFolderSize(const char* path);
  static int64_t directorySize(const char* path);
  static bool directorySize(const char* path, uint64_t& size, int& count);
  static void listDirectoryAndFilesRecursive(const std::string& path, int64_t& dirs, int64_t& files);
  static void listDirectoryRecursive(const std::string& path, std::vector<std::string>& paths);
  static void listDirectoryNonRecursive(const std::string& path, std::vector<std::string>& paths);
  static StrPtr findFileWithComponent(const StrPtr& dir, const StrPtr& name);

  // ---- descriptors ----
  // create: read-write, made with mode when missing; exclusive also fails on any existing name.
  static int openFile(const char* path, bool create, int16_t mode, bool exclusive = false);
  static int closeFile(int fd);
  // Positional transfers of the whole count: they loop over short counts and EINTR; a read stops
  // early only at the end of the file. -1 on an error.
  static int64_t readFile(int fd, char* buffer, int64_t offset, uint64_t size);
  static int64_t writeFile(int fd, const char* data, int64_t offset, uint64_t size);
  static int64_t seekFile(int fd, int64_t offset);
  static int64_t tellFile(int fd);
  static int syncFile(int fd);

  // ---- other ----
  static StrPtr expandEnvironmentVariables(const StrPtr& text);
  // Opens and closes the parent directory and the path without blocking and without following a
  // final link; silent.
  static void forceSync(const char* path);
};

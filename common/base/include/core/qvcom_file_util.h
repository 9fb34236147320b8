// Thin, stateless wrappers over POSIX and Boost.Filesystem file operations. Paths are C texts.
// Descriptor-level calls write one WARNING line with the errno when they fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvcomFileUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using StrListPtr = std::shared_ptr<std::vector<StrPtr>>;

  QvcomFileUtil() = delete;

  // 0, or -1 with a WARNING line.
  static int rename(const char* from, const char* to);
  // Deletes a directory tree without following symbolic links. 0 when the whole tree is gone;
  // -1 when the directory cannot be opened or any entry could not be removed.
  static int removeDir(const char* path);
  // One mkdir with mode 0755.
  static bool makeDir(const char* path);
  // Creates the directory and missing parents, then sets its permission bits to mode.
  // An existing path of any kind gives true at once.
  static bool mkdirIfNotExists(const char* path, uint16_t mode);
  static bool checkDir(const char* path);   // follows links
  static bool checkFile(const char* path);  // follows links
  static bool getFileSize(const char* path, uint64_t& size);
  static int64_t getFileSizeInByte(const char* path);
  static bool deleteFile(const char* path);
  static bool exist(const char* path);
  // Regular files and symbolic links directly in the directory.
  static StrListPtr listFiles(const char* path);
  // Regular files, symbolic links and directories directly in the directory.
  static StrListPtr listChildren(const char* path);
  static int64_t getFolderSize(const char* path);
  static uint64_t directorySize(const char* path);
  static bool directorySize(const char* path, uint64_t& size, int32_t& count);
  static uint64_t directoryDiskUsage(const char* path);
  static uint64_t fileDiskUsage(const char* path);
  static bool isFolderWritable(const char* path);
  static bool checkExecutePermission(const char* path);
  static bool setExecutePermission(const char* path);
  // Replaces every ${NAME} by the variable's value (empty when unset). References inside
  // substituted values are expanded too, up to a fixed number of substitutions.
  static StrPtr expandEnvironmentVariables(const StrPtr& text);
  // Depth-first search in directory order for a non-directory entry called name.
  static StrPtr findFileWithComponent(const StrPtr& directory, const StrPtr& name);

  // append: create, append, write-only; else write: create, read-write; else read-only.
  // Never truncates; files are created with mode 0600.
  static int openFile(const char* path, bool write, bool append);
  static int closeFile(int fd);
  // Read/write loops retry on EINTR and continue after short counts. readFile stops early
  // only at the end of the file.
  static int64_t readFile(int fd, char* buffer, int64_t offset, size_t size);
  static int64_t writeFile(int fd, const char* data, size_t length);
  static int64_t writeFile(int fd, const char* data, int64_t offset, size_t length);
  static int unlinkFile(const char* path);
  // to becomes a new hard link of from.
  static int linkFile(const char* from, const char* to);
  static int syncFile(int fd);
};

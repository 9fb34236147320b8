/*
 * Wraps file system calls for checking, listing, measuring and removing paths, for expanding
 * environment variables and for reading and writing descriptors. Failures come back as return
 * values such as -1, false, 0, null or an empty list, and some are also logged. Listing, sizing
 * and removal share entryType() and isDotEntry() and do not descend into symbolic links, whereas
 * checks such as exist() and checkFile() follow them. The descriptor functions leave ownership
 * with the caller, who pairs openFile() with closeFile().
 */
#include "core/qvcom_file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/vev2_glog.h"

namespace fs = boost::filesystem;

namespace {

bool isEmptyPath(const char* path) { return path == nullptr || path[0] == '\0'; }

// Streaming a null char pointer is undefined, so log lines go through this.
const char* show(const char* path) { return path == nullptr ? "<null>" : path; }

// Kind of a directory entry; asks the file system when the listing does not say.
// Symbolic links are never followed.
unsigned char entryType(DIR* dir, const struct dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type;
  }
  struct stat st;
  // Looks the name up relative to the open directory, so no full path has to be built.
  if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return DT_UNKNOWN;
  }
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISFIFO(st.st_mode)) return DT_FIFO;
  if (S_ISSOCK(st.st_mode)) return DT_SOCK;
  if (S_ISCHR(st.st_mode)) return DT_CHR;
  if (S_ISBLK(st.st_mode)) return DT_BLK;
  return DT_UNKNOWN;
}

// Following "." or ".." would make the recursive walks loop or climb out of the tree. Names such
// as ".a" and "..." are ordinary entries.
bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes everything below the directory open at fd (takes ownership of fd). Works on
// descriptors, so the depth and length of the tree's paths do not matter.
bool removeContents(int fd) {
  // On success the DIR owns fd and closedir() releases it; on failure fd is still ours to close.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool ok = true;
  while (true) {
    // readdir() returns null both at the end and on error, and only errno tells them apart. It is
    // cleared each time because the calls in the loop body may have set it.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) ok = false;
      break;
    }
    if (isDotEntry(entry->d_name)) {
      continue;
    }
    if (entryType(dir, entry) == DT_DIR) {
      // O_NOFOLLOW refuses an entry that was replaced by a link after it was listed.
      int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        // A failure is remembered but does not stop the loop, so as much as possible is removed.
        ok = false;
        continue;
      }
      if (!removeContents(child)) ok = false;
      // A directory can be removed only when empty, so its contents go first.
      if (unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(dir), entry->d_name, 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

fs::path toPath(const char* path) { return fs::path(path == nullptr ? "" : path); }

// Returns bare names in the order the directory yields them. A missing path, a link to a directory
// and an unreadable directory all give an empty list, the same as an empty directory.
QvcomFileUtil::StrListPtr listEntries(const char* path, bool withDirs) {
  auto out = std::make_shared<std::vector<QvcomFileUtil::StrPtr>>();
  if (isEmptyPath(path)) {
    return out;
  }
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return out;
  }
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    return out;
  }
  while (struct dirent* entry = readdir(dir)) {
    if (isDotEntry(entry->d_name)) {
      continue;
    }
    unsigned char type = entryType(dir, entry);
    // Sockets, pipes and devices are left out, as are entries whose type could not be found.
    if (type == DT_REG || type == DT_LNK || (withDirs && type == DT_DIR)) {
      out->push_back(std::make_shared<std::string>(entry->d_name));
    }
  }
  closedir(dir);
  return out;
}

// Walks the tree without following directory links. sizeOf gives the amount of one regular
// file; false when the walk ended on an error (reported on stderr).
template <typename SizeOf>
bool walkTree(const char* path, uint64_t& total, int32_t& count, SizeOf sizeOf) {
  try {
    boost::system::error_code ec;
    // A root that cannot be opened yields the end iterator, so the loop is skipped and the totals
    // stay as they were.
    fs::recursive_directory_iterator it(toPath(path), ec);
    fs::recursive_directory_iterator end;
    for (; it != end; ++it) {
      boost::system::error_code sec;
      // symlink_status() looks at the link itself, so linked files are not counted.
      fs::file_status status = it->symlink_status(sec);
      if (sec || status.type() != fs::regular_file) {
        continue;
      }
      uint64_t size = 0;
      if (sizeOf(it->path(), size)) {
        total += size;
        ++count;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return false;
  }
  return true;
}

bool fileSizeOf(const fs::path& p, uint64_t& size) {
  boost::system::error_code ec;
  // On error file_size() returns the largest value, so size may be used only when the result is
  // true.
  size = fs::file_size(p, ec);
  return !ec;
}

// Upper bounds of expandEnvironmentVariables for self-referencing values.
constexpr int kMaxSubstitutions = 1024;
constexpr size_t kMaxExpandedLength = 1 << 20;

// The first "${name}" with a non-empty name: `pos` at its '$', `close` at its '}'.
bool findVariableReference(const std::string& text, size_t& pos, size_t& close) {
  for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", open + 1)) {
    size_t end = text.find('}', open + 2);
    // If this opening has no closing brace, no later one can have one either.
    if (end == std::string::npos) return false;
    // Skips an empty "${}": in "a${}b${HOME}" the result is pos 5 and close 11.
    if (end > open + 2) {
      pos = open;
      close = end;
      return true;
    }
  }
  return false;
}

}  // namespace

int QvcomFileUtil::rename(const char* from, const char* to) {
  if (::rename(from, to) != 0) {
    // errno is saved first because the logging itself may change it; the functions below do the
    // same.
    int err = errno;
    LOG(WARNING) << "Failed to rename " << show(from) << " to " << show(to) << ", errno " << err;
    return -1;
  }
  return 0;
}

int QvcomFileUtil::removeDir(const char* path) {
  if (isEmptyPath(path)) {
    return -1;
  }
  // A path that is itself a symbolic link is refused here, so its target is not touched.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // removeContents() closes fd. The rmdir() below is tried even after a partial failure, and fails
  // if anything is left.
  bool ok = removeContents(fd);
  if (rmdir(path) != 0) {
    ok = false;
  }
  return ok ? 0 : -1;
}

bool QvcomFileUtil::makeDir(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  // Creates one level only. An existing directory or a missing parent gives false, and the umask
  // may take bits off the mode.
  return mkdir(path, 0755) == 0;
}

bool QvcomFileUtil::mkdirIfNotExists(const char* path, uint16_t mode) {
  if (isEmptyPath(path)) {
    return false;
  }
  struct stat st;
  // Anything already at the path counts as success, even a file or a dangling link, and its mode
  // is left alone.
  if (lstat(path, &st) == 0) {
    return true;
  }
  boost::system::error_code ec;
  fs::create_directories(fs::path(path), ec);
  if (!ec) {
    // Set explicitly so the umask has no say. Only the last directory gets this mode, not the
    // parents created along the way.
    fs::permissions(fs::path(path), static_cast<fs::perms>(mode & 07777), ec);
  }
  if (ec) {
    LOG(WARNING) << "Failed to mkdir for " << path << ", err=" << ec << ", errMsg " << ec.message();
    return false;
  }
  return lstat(path, &st) == 0;
}

bool QvcomFileUtil::checkDir(const char* path) {
  boost::system::error_code ec;
  return !isEmptyPath(path) && fs::is_directory(fs::path(path), ec);
}

bool QvcomFileUtil::checkFile(const char* path) {
  boost::system::error_code ec;
  return !isEmptyPath(path) && fs::is_regular_file(fs::path(path), ec);
}

bool QvcomFileUtil::getFileSize(const char* path, uint64_t& size) {
  if (!checkFile(path)) {
    return false;
  }
  boost::system::error_code ec;
  uint64_t n = fs::file_size(fs::path(path), ec);
  if (ec) {
    return false;
  }
  // The caller's size is written on success only.
  size = n;
  return true;
}

// Unlike getFileSize(), this does not ask for a regular file, so a directory also gives a size.
int64_t QvcomFileUtil::getFileSizeInByte(const char* path) {
  struct stat st;
  if (isEmptyPath(path) || stat(path, &st) != 0) {
    return -1;
  }
  return st.st_size;
}

bool QvcomFileUtil::deleteFile(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  // remove() reports a missing path as false without an error, so deleting something absent
  // returns false. It also removes an empty directory, and for a link the link itself.
  bool removed = fs::remove(fs::path(path), ec);
  return !ec && removed;
}

bool QvcomFileUtil::exist(const char* path) {
  struct stat st;
  // stat() follows links, so a dangling link does not exist here.
  return !isEmptyPath(path) && stat(path, &st) == 0;
}

QvcomFileUtil::StrListPtr QvcomFileUtil::listFiles(const char* path) { return listEntries(path, false); }

QvcomFileUtil::StrListPtr QvcomFileUtil::listChildren(const char* path) { return listEntries(path, true); }

// Adds up file lengths recursively. Links are skipped, and a subdirectory that cannot be opened
// counts as 0.
int64_t QvcomFileUtil::getFolderSize(const char* path) {
  if (isEmptyPath(path)) {
    return 0;
  }
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return 0;
  }
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    return 0;
  }
  int64_t total = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (isDotEntry(entry->d_name)) {
      continue;
    }
    std::string child = std::string(path) + "/" + entry->d_name;
    unsigned char type = entryType(dir, entry);
    if (type == DT_REG) {
      uint64_t size = 0;
      if (getFileSize(child.c_str(), size)) {
        total += static_cast<int64_t>(size);
      }
    } else if (type == DT_DIR) {
      total += getFolderSize(child.c_str());
    }
  }
  closedir(dir);
  return total;
}

uint64_t QvcomFileUtil::directorySize(const char* path) {
  uint64_t total = 0;
  int32_t count = 0;
  // The result is ignored: if the walk breaks off, the total reached so far is returned.
  walkTree(path, total, count, fileSizeOf);
  return total;
}

bool QvcomFileUtil::directorySize(const char* path, uint64_t& size, int32_t& count) {
  uint64_t total = 0;
  int32_t n = 0;
  // The totals are collected in locals so that size and count stay untouched on failure.
  if (!walkTree(path, total, n, fileSizeOf)) {
    return false;
  }
  size = total;
  count = n;
  return true;
}

uint64_t QvcomFileUtil::directoryDiskUsage(const char* path) {
  uint64_t total = 0;
  int32_t count = 0;
  walkTree(path, total, count, [](const fs::path& p, uint64_t& size) {
    size = fileDiskUsage(p.c_str());
    return true;
  });
  return total;
}

uint64_t QvcomFileUtil::fileDiskUsage(const char* path) {
  struct stat st;
  if (isEmptyPath(path) || lstat(path, &st) != 0) {
    return 0;
  }
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes. A sparse file can therefore use less than its length.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

bool QvcomFileUtil::isFolderWritable(const char* path) {
  // access() tests with the real user id, not the effective one.
  return !isEmptyPath(path) && access(path, W_OK) == 0;
}

bool QvcomFileUtil::checkExecutePermission(const char* path) {
  struct stat st;
  if (isEmptyPath(path) || stat(path, &st) != 0) {
    return false;
  }
  // Tests the owner's bit alone, whoever the caller is.
  return (st.st_mode & S_IXUSR) != 0;
}

bool QvcomFileUtil::setExecutePermission(const char* path) {
  struct stat st;
  if (isEmptyPath(path) || stat(path, &st) != 0) {
    return false;
  }
  // Keeps the existing bits and adds execute for everyone: 0640 becomes 0751.
  return chmod(path, (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

// Works on a copy and searches from the start after each replacement, so references inside a value
// are expanded too: with X=a${Y} and Y=b, "${X}" becomes "a${Y}" and then "ab". Unset variables
// become empty text. A value that refers to itself would never finish, so the count and length
// limits stop it and the text reached so far is returned.
QvcomFileUtil::StrPtr QvcomFileUtil::expandEnvironmentVariables(const StrPtr& text) {
  if (!text) {
    return std::make_shared<std::string>();
  }
  auto out = std::make_shared<std::string>(*text);
  for (int i = 0; i < kMaxSubstitutions; ++i) {
    size_t pos = 0;
    size_t close = std::string::npos;
    if (!findVariableReference(*out, pos, close)) {
      return out;
    }
    std::string name = out->substr(pos + 2, close - pos - 2);
    const char* value = getenv(name.c_str());
    out->replace(pos, close + 1 - pos, value == nullptr ? "" : value);
    if (out->size() > kMaxExpandedLength) {
      break;
    }
  }
  LOG(WARNING) << "Stopped expanding environment variables: self-referencing values";
  return out;
}

// Searches depth first and returns the first match in directory order, as the given directory plus
// the path below it, or null. Only entries that are not directories can match, and the whole name
// must be equal. A link to a directory can match by name but is not entered.
QvcomFileUtil::StrPtr QvcomFileUtil::findFileWithComponent(const StrPtr& directory, const StrPtr& name) {
  if (!directory || !name) {
    return nullptr;
  }
  DIR* dir = opendir(directory->c_str());
  if (dir == nullptr) {
    return nullptr;
  }
  StrPtr found;
  while (struct dirent* entry = readdir(dir)) {
    if (isDotEntry(entry->d_name)) {
      continue;
    }
    if (entryType(dir, entry) != DT_DIR) {
      if (*name == entry->d_name) {
        found = std::make_shared<std::string>(*directory + "/" + entry->d_name);
        break;
      }
    } else {
      found = findFileWithComponent(std::make_shared<std::string>(*directory + "/" + entry->d_name), name);
      if (found) {
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

// append wins over write. Plain write mode allows reading too and keeps existing contents, since
// nothing here truncates.
int QvcomFileUtil::openFile(const char* path, bool write, bool append) {
  int flags = O_CLOEXEC;
  if (append) {
    flags |= O_CREAT | O_APPEND | O_WRONLY;
  } else if (write) {
    flags |= O_CREAT | O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  int fd = isEmptyPath(path) ? -1 : open(path, flags, 0600);
  if (fd < 0) {
    // open() was not called for an empty path, so errno would be stale; ENOENT stands in.
    int err = isEmptyPath(path) ? ENOENT : errno;
    LOG(WARNING) << "Failed to open " << show(path) << ", errno " << err;
    return -1;
  }
  if (append) {
    // O_APPEND already sends writes to the end; the seek makes the position reported before the
    // first write agree.
    lseek(fd, 0, SEEK_END);
  }
  return fd;
}

int QvcomFileUtil::closeFile(int fd) {
  if (close(fd) != 0) {
    int err = errno;
    LOG(WARNING) << "Failed to close " << fd << ", errno " << err;
    return -1;
  }
  return 0;
}

// Loops over short reads, so a result below size means the end of the file: 100 bytes asked at
// offset 50 of a 120-byte file give 70. pread() leaves the descriptor's own position alone.
int64_t QvcomFileUtil::readFile(int fd, char* buffer, int64_t offset, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      LOG(WARNING) << "Failed to pread from " << fd << ", errno " << err;
      // An error gives -1 even if earlier rounds have already filled part of the buffer.
      return -1;
    }
    if (n == 0) {
      break;  // end of file
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t QvcomFileUtil::writeFile(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported. Treating it as a failure keeps
      // the loop from spinning without progress.
      int err = n < 0 ? errno : EIO;
      LOG(WARNING) << "Failed to write to " << fd << ", errno " << err;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Writes at offset without moving the descriptor's position. On Linux a descriptor opened for
// append ignores the offset and writes at the end, so this does not suit openFile() with append
// set.
int64_t QvcomFileUtil::writeFile(int fd, const char* data, int64_t offset, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, data + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      LOG(WARNING) << "Failed to pwrite to " << fd << ", errno " << err;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int QvcomFileUtil::unlinkFile(const char* path) {
  // Removes the name only; the data lives on while another link or an open descriptor refers to
  // it.
  if (unlink(path) != 0) {
    int err = errno;
    LOG(WARNING) << "Failed to unlink " << show(path) << ", errno " << err;
    return -1;
  }
  return 0;
}

int QvcomFileUtil::linkFile(const char* from, const char* to) {
  // A hard link needs both names on one file system, and fails if the new name already exists.
  if (link(from, to) != 0) {
    int err = errno;
    LOG(WARNING) << "Failed to link " << show(to) << " to " << show(from) << ", errno " << err;
    return -1;
  }
  return 0;
}

int QvcomFileUtil::syncFile(int fd) {
  // Covers the file itself; the directory entry of a newly created file needs a sync of its
  // directory.
  if (fsync(fd) != 0) {
    int err = errno;
    LOG(WARNING) << "Failed to sync " << fd << ", error " << err;
    return -1;
  }
  return 0;
}

/*
 * Gathers the static path, descriptor and directory helpers that the local file store builds on.
 * Many forward straight to QvcomFileUtil; the rest call POSIX or Boost.Filesystem and turn
 * failures into false, null, an empty list or a negative number, with error codes in place of
 * exceptions for the file system calls. Status and time lookups use lstat and so describe a link
 * itself, whereas the shared tree walk classifies an entry by what its link leads to. No state is
 * kept between calls.
 */
#include "filestore/qvfsx_local_file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "core/qvcom_file_util.h"
#include "core/vev2_glog.h"

namespace bfs = boost::filesystem;

namespace {

bool isEmptyPath(const char* path) { return path == nullptr || *path == '\0'; }

int64_t toMillis(const struct timespec& ts) {
  // Whole milliseconds, with the rest cut off: 2 s and 345678901 ns give 2345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + static_cast<int64_t>(ts.tv_nsec) / 1000000;
}

std::string userName(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pwd {};
  struct passwd* found = nullptr;
  // ERANGE means the buffer was too small, so it doubles from 16384 up to at most 1048576 bytes
  // and the lookup is repeated; the size limit keeps the loop finite.
  while (::getpwuid_r(uid, &pwd, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  // pw_name points into buf, so it must be copied before buf goes away. An id without an entry, or
  // a failed lookup, gives an empty name.
  return found != nullptr ? std::string(found->pw_name) : std::string();
}

std::string groupName(gid_t gid) {
  std::vector<char> buf(16384);
  struct group grp {};
  struct group* found = nullptr;
  // Same growth scheme as in userName; here a group with many members is what can outgrow the
  // first buffer.
  while (::getgrgid_r(gid, &grp, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  return found != nullptr ? std::string(found->gr_name) : std::string();
}

std::string joinChild(const std::string& base, const std::string& rel) {
  // Avoids a doubled slash: "/a" and "/a/" joined with "b/c" both give "/a/b/c".
  if (!base.empty() && base.back() == '/') {
    return base + rel;
  }
  return base + "/" + rel;
}

// Pre-order walk below `path` without descending into linked directories. `visit` gets the entry
// and its relative path; a kind that cannot be read is reported to stderr and skipped.
template <typename Visit>
void walkTree(const std::string& path, Visit visit) {
  boost::system::error_code ec;
  // A start path that cannot be opened is reported and visits nothing, so callers see zero counts
  // or an unchanged list rather than an error.
  bfs::recursive_directory_iterator it(bfs::path(path), bfs::directory_options::none, ec);
  if (ec) {
    std::cerr << ec.message() << std::endl;
    return;
  }
  const bfs::path root(path);
  // A failing increment can turn the iterator into the end iterator, which leaves the loop before
  // the check inside it runs; the check after the loop reports that case.
  for (; it != bfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      std::cerr << ec.message() << std::endl;
      return;
    }
    boost::system::error_code kindEc;
    // status follows links, so a link to a directory has the kind directory although the walk does
    // not enter it.
    bfs::file_status st = bfs::status(it->path(), kindEc);
    // Both conditions are needed: a dangling link has the kind file_not_found, not status_error,
    // and is still visited.
    if (kindEc && st.type() == bfs::status_error) {
      std::cerr << kindEc.message() << std::endl;
      continue;
    }
    // The relative path is computed from the text alone: below root "/d", the entry "/d/x/f" gives
    // "x/f".
    visit(*it, st, it->path().lexically_relative(root).string());
  }
  if (ec) {
    std::cerr << ec.message() << std::endl;
  }
}

}  // namespace

bool QvfsxLocalFileUtil::checkDir(const char* path) { return QvcomFileUtil::checkDir(path); }

bool QvfsxLocalFileUtil::checkFile(const char* path) { return QvcomFileUtil::checkFile(path); }

bool QvfsxLocalFileUtil::checkSymlink(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  // symlink_status does not follow the link, so a dangling one is still recognised. A missing path
  // or an error gives false.
  return bfs::is_symlink(bfs::symlink_status(path, ec));
}

bool QvfsxLocalFileUtil::exist(const char* path) { return QvcomFileUtil::exist(path); }

bool QvfsxLocalFileUtil::isFolderWritable(const char* path) { return QvcomFileUtil::isFolderWritable(path); }

bool QvfsxLocalFileUtil::checkExecutePermission(const char* path) {
  return QvcomFileUtil::checkExecutePermission(path);
}

bool QvfsxLocalFileUtil::setExecutePermission(const char* path) {
  return QvcomFileUtil::setExecutePermission(path);
}

bool QvfsxLocalFileUtil::getFileSize(const char* path, uint64_t& size) {
  return QvcomFileUtil::getFileSize(path, size);
}

int64_t QvfsxLocalFileUtil::getFileSizeInByte(const char* path) { return QvcomFileUtil::getFileSizeInByte(path); }

bool QvfsxLocalFileUtil::getATime(const char* path, int64_t& time) {
  struct stat st {};
  // lstat reads the link's own times, not those of its target; time stays untouched when this
  // fails.
  if (isEmptyPath(path) || ::lstat(path, &st) != 0) {
    return false;
  }
  time = getATimeFromStat(st);
  return true;
}

bool QvfsxLocalFileUtil::getMTime(const char* path, int64_t& time) {
  struct stat st {};
  if (isEmptyPath(path) || ::lstat(path, &st) != 0) {
    return false;
  }
  time = getMTimeFromStat(st);
  return true;
}

int64_t QvfsxLocalFileUtil::getATimeFromStat(struct stat st) { return toMillis(st.st_atim); }

int64_t QvfsxLocalFileUtil::getMTimeFromStat(struct stat st) { return toMillis(st.st_mtim); }

QvfsxLocalFileUtil::StrPtr QvfsxLocalFileUtil::getParent(const char* path) {
  if (isEmptyPath(path)) {
    return nullptr;
  }
  bfs::path parent = bfs::path(path).parent_path();
  // "/a/b" gives "/a", while a bare "b" has an empty parent and gives null. The explicit test
  // makes "/" parentless whatever parent_path returns for it, which ends upward climbs such as the
  // one in forceSync.
  if (parent.empty() || std::strcmp(path, "/") == 0) {
    return nullptr;
  }
  return std::make_shared<std::string>(parent.string());
}

bool QvfsxLocalFileUtil::getStatus(const char* path, QvfsxInodeInfo& info) {
  struct stat st {};
  if (isEmptyPath(path) || ::lstat(path, &st) != 0) {
    return false;
  }
  info.setName(std::make_shared<std::string>(path));
  // Only a regular file overrides this 0, so directories, links and special files report no size.
  info.setSize(0);
  if (S_ISREG(st.st_mode)) {
    info.setSize(static_cast<int64_t>(st.st_size));
    info.setType(QvfsxFileletType::File);
  } else if (S_ISDIR(st.st_mode)) {
    info.setType(QvfsxFileletType::Directory);
  } else if (S_ISLNK(st.st_mode)) {
    info.setType(QvfsxFileletType::Symlink);
  } else {
    info.setType(QvfsxFileletType::Unknown);
  }
  info.setId(std::make_shared<std::string>(std::to_string(st.st_ino)));
  info.setOwner(std::make_shared<std::string>(userName(st.st_uid)));
  info.setOwnerGroup(std::make_shared<std::string>(groupName(st.st_gid)));
  info.setAtime(getATimeFromStat(st));
  info.setMtime(getMTimeFromStat(st));
  // Keeps the rwx bits and the sticky bit but drops setuid and setgid: mode 04755 is stored as
  // 0755, and 01777 stays as it is.
  info.setPermission(static_cast<int16_t>(st.st_mode & 01777));
  return true;
}

bool QvfsxLocalFileUtil::makeDir(const char* path) { return QvcomFileUtil::makeDir(path); }

bool QvfsxLocalFileUtil::mkdirIfNotExists(const char* path, uint16_t mode) {
  if (isEmptyPath(path)) {
    return false;
  }
  // An existing path counts as success and keeps its permissions.
  if (exist(path)) {
    return true;
  }
  boost::system::error_code ec;
  bfs::create_directories(path, ec);
  if (!ec) {
    // Setting the mode explicitly makes it independent of the umask, but only for the last
    // directory. Creating /a/b/c with 0700 gives that mode to c, while newly made a and b keep the
    // default permissions.
    bfs::permissions(path, static_cast<bfs::perms>(mode & 07777), ec);
  }
  if (ec) {
    LOG(WARNING) << "Failed to mkdir for " << path << ", err=" << ec.category().name() << ":" << ec.value()
                 << ", errMsg " << ec.message();
    return false;
  }
  return exist(path);
}

int QvfsxLocalFileUtil::removeDir(const char* path) { return QvcomFileUtil::removeDir(path); }

bool QvfsxLocalFileUtil::deleteFile(const char* path) { return QvcomFileUtil::deleteFile(path); }

int QvfsxLocalFileUtil::rename(const char* from, const char* to) { return QvcomFileUtil::rename(from, to); }

int QvfsxLocalFileUtil::unlinkFile(const char* path) { return QvcomFileUtil::unlinkFile(path); }

int QvfsxLocalFileUtil::linkFile(const char* existing, const char* newName) {
  return QvcomFileUtil::linkFile(existing, newName);
}

bool QvfsxLocalFileUtil::truncate(const char* path, uint64_t size) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  // A missing file is an error here and is not created.
  bfs::resize_file(path, size, ec);
  return !ec;
}

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listFiles(const char* path) { return QvcomFileUtil::listFiles(path); }

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listDirs(const char* path) {
  auto names = std::make_shared<std::vector<StrPtr>>();
  struct stat st {};
  // lstat means that a link to a directory is not followed and gives an empty list. The result is
  // never null, so callers can iterate without a check.
  if (isEmptyPath(path) || ::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return names;
  }
  DIR* dir = ::opendir(path);
  if (dir == nullptr) {
    return names;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names->push_back(std::make_shared<std::string>(e->d_name));
    }
  }
  ::closedir(dir);
  return names;
}

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listFilesAndDirs(const char* path) {
  return QvcomFileUtil::listChildren(path);
}

int64_t QvfsxLocalFileUtil::getFolderSize(const char* path) { return QvcomFileUtil::getFolderSize(path); }

int64_t QvfsxLocalFileUtil::directorySize(const char* path) {
  return static_cast<int64_t>(QvcomFileUtil::directorySize(path));
}

bool QvfsxLocalFileUtil::directorySize(const char* path, uint64_t& size, int& count) {
  int32_t n = 0;
  // size is handed straight to the callee, while count goes through a local of the type the callee
  // takes and is written only on success.
  if (!QvcomFileUtil::directorySize(path, size, n)) {
    return false;
  }
  count = n;
  return true;
}

void QvfsxLocalFileUtil::listDirectoryAndFilesRecursive(const std::string& path, int64_t& dirs, int64_t& files) {
  walkTree(path, [&](const bfs::directory_entry&, const bfs::file_status& st, const std::string&) {
    // Everything that is not a directory counts as a file, including dangling links and FIFOs. A
    // link to a directory adds to dirs, but nothing behind it is counted.
    if (bfs::is_directory(st)) {
      ++dirs;
    } else {
      ++files;
    }
  });
}

void QvfsxLocalFileUtil::listDirectoryRecursive(const std::string& path, std::vector<std::string>& paths) {
  walkTree(path, [&](const bfs::directory_entry&, const bfs::file_status&, const std::string& rel) {
    // Paths are appended in walk order, a directory before its contents, and earlier elements of
    // the vector stay.
    paths.push_back(joinChild(path, rel));
  });
}

void QvfsxLocalFileUtil::listDirectoryNonRecursive(const std::string& path, std::vector<std::string>& paths) {
  DIR* dir = ::opendir(path.c_str());
  // A directory that cannot be opened adds nothing, which looks the same to the caller as an empty
  // one. The order of the entries is whatever readdir delivers.
  if (dir == nullptr) {
    return;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
      continue;
    }
    paths.push_back(joinChild(path, e->d_name));
  }
  ::closedir(dir);
}

QvfsxLocalFileUtil::StrPtr QvfsxLocalFileUtil::findFileWithComponent(const StrPtr& dir, const StrPtr& name) {
  return QvcomFileUtil::findFileWithComponent(dir, name);
}

int QvfsxLocalFileUtil::openFile(const char* path, bool create, int16_t mode, bool exclusive) {
  // There is no O_TRUNC, so opening an existing file with create keeps its bytes; a caller who
  // wants an empty file must delete it first or ask for exclusive. exclusive has no effect without
  // create.
  int flags = O_CLOEXEC | (create ? (O_RDWR | O_CREAT) : O_RDONLY);
  if (create && exclusive) {
    flags |= O_EXCL;
  }
  // The kernel still applies the umask to this mode, and only when the file is new: 0666 under
  // umask 022 gives 0644.
  int fd = create ? ::open(path, flags, static_cast<mode_t>(static_cast<uint16_t>(mode) & 07777)) : ::open(path, flags);
  if (fd == -1) {
    // errno is saved first because logging may itself change it.
    int err = errno;
    LOG(WARNING) << "Failed to open " << path << ", errno " << err;
  }
  return fd;
}

int QvfsxLocalFileUtil::closeFile(int fd) { return QvcomFileUtil::closeFile(fd); }

int64_t QvfsxLocalFileUtil::readFile(int fd, char* buffer, int64_t offset, uint64_t size) {
  return QvcomFileUtil::readFile(fd, buffer, offset, size);
}

int64_t QvfsxLocalFileUtil::writeFile(int fd, const char* data, int64_t offset, uint64_t size) {
  return QvcomFileUtil::writeFile(fd, data, offset, size);
}

int64_t QvfsxLocalFileUtil::seekFile(int fd, int64_t offset) {
  // Moves to an absolute offset and returns the new position, or -1 on failure.
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET));
}

// Seeking by 0 from the current position reads the offset without moving it.
int64_t QvfsxLocalFileUtil::tellFile(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR)); }

int QvfsxLocalFileUtil::syncFile(int fd) { return QvcomFileUtil::syncFile(fd); }

QvfsxLocalFileUtil::StrPtr QvfsxLocalFileUtil::expandEnvironmentVariables(const StrPtr& text) {
  return QvcomFileUtil::expandEnvironmentVariables(text);
}

// Opens and at once closes the parent directory and then the path itself; no data is flushed by an
// fsync here. Failures are silent, and an empty path is ignored.
void QvfsxLocalFileUtil::forceSync(const char* path) {
  if (isEmptyPath(path)) {
    return;
  }
  // Non-blocking and without following a final link: a FIFO or a planted link cannot hang or
  // redirect the request.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  auto touch = [](const char* p, int extra) {
    int fd = ::open(p, kFlags | extra);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    return false;
  };
  StrPtr parent = getParent(path);
  if (parent == nullptr) {
    touch(path, 0);
    return;
  }
  if (!exist(parent->c_str())) {
    // Climbs to the nearest existing ancestor and then works downwards. For /a/b/c with only "/"
    // present, the order is "/", "/a", "/a" again as parent, "/a/b", and so on. getParent shortens
    // the path each time, so the recursion ends.
    forceSync(parent->c_str());
  }
  // O_DIRECTORY together with O_NOFOLLOW rejects a parent that is a link or not a directory, and
  // the path below it is then not opened.
  if (touch(parent->c_str(), O_DIRECTORY)) {
    touch(path, 0);
  }
}

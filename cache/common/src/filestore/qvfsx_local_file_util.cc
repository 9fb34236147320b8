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
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "core/vev2_glog.h"

namespace bfs = boost::filesystem;

namespace {

bool isEmptyPath(const char* path) { return path == nullptr || *path == '\0'; }

// Expansion rounds before a self-referring value is left as it stands.
constexpr int kMaxExpansions = 1024;

// Child paths are formed in a buffer of this size; a longer one is skipped, never shortened.
constexpr size_t kChildPathMax = 1024;

int64_t toMillis(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000 + static_cast<int64_t>(ts.tv_nsec) / 1000000;
}

std::string userName(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pwd {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &pwd, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  return found != nullptr ? std::string(found->pw_name) : std::string();
}

std::string groupName(gid_t gid) {
  std::vector<char> buf(16384);
  struct group grp {};
  struct group* found = nullptr;
  while (::getgrgid_r(gid, &grp, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  return found != nullptr ? std::string(found->gr_name) : std::string();
}

enum Kinds { kFiles = 1, kDirs = 2 };

QvfsxLocalFileUtil::Names listByKind(const char* path, int kinds) {
  auto names = std::make_shared<std::vector<QvfsxLocalFileUtil::StrPtr>>();
  struct stat st {};
  if (isEmptyPath(path) || ::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return names;
  }
  DIR* dir = ::opendir(path);
  if (dir == nullptr) {
    return names;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
      continue;
    }
    const bool file = e->d_type == DT_REG || e->d_type == DT_LNK;
    const bool directory = e->d_type == DT_DIR;
    if (((kinds & kFiles) && file) || ((kinds & kDirs) && directory)) {
      names->push_back(std::make_shared<std::string>(e->d_name));
    }
  }
  ::closedir(dir);
  return names;
}

std::string joinChild(const std::string& base, const std::string& rel) {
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
  bfs::recursive_directory_iterator it(bfs::path(path), bfs::directory_options::none, ec);
  if (ec) {
    std::cerr << ec.message() << std::endl;
    return;
  }
  const bfs::path root(path);
  for (; it != bfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      std::cerr << ec.message() << std::endl;
      return;
    }
    boost::system::error_code kindEc;
    bfs::file_status st = bfs::status(it->path(), kindEc);
    if (kindEc && st.type() == bfs::status_error) {
      std::cerr << kindEc.message() << std::endl;
      continue;
    }
    visit(*it, st, it->path().lexically_relative(root).string());
  }
  if (ec) {
    std::cerr << ec.message() << std::endl;
  }
}

}  // namespace

bool QvfsxLocalFileUtil::checkDir(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  return bfs::is_directory(bfs::status(path, ec));
}

bool QvfsxLocalFileUtil::checkFile(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  return bfs::is_regular_file(bfs::status(path, ec));
}

bool QvfsxLocalFileUtil::checkSymlink(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  return bfs::is_symlink(bfs::symlink_status(path, ec));
}

bool QvfsxLocalFileUtil::exist(const char* path) {
  struct stat st {};
  return !isEmptyPath(path) && ::stat(path, &st) == 0;
}

bool QvfsxLocalFileUtil::isFolderWritable(const char* path) { return !isEmptyPath(path) && ::access(path, W_OK) == 0; }

bool QvfsxLocalFileUtil::checkExecutePermission(const char* path) {
  struct stat st {};
  if (isEmptyPath(path) || ::stat(path, &st) != 0) {
    return false;
  }
  return (st.st_mode & S_IXUSR) != 0;
}

bool QvfsxLocalFileUtil::setExecutePermission(const char* path) {
  struct stat st {};
  if (isEmptyPath(path) || ::stat(path, &st) != 0) {
    return false;
  }
  return ::chmod(path, (st.st_mode & 07777) | 0111) == 0;
}

bool QvfsxLocalFileUtil::getFileSize(const char* path, uint64_t& size) {
  struct stat st {};
  if (isEmptyPath(path) || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t QvfsxLocalFileUtil::getFileSizeInByte(const char* path) {
  struct stat st {};
  if (isEmptyPath(path) || ::stat(path, &st) != 0) {
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool QvfsxLocalFileUtil::getATime(const char* path, int64_t& time) {
  struct stat st {};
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
  info.setPermission(static_cast<int16_t>(st.st_mode & 01777));
  return true;
}

bool QvfsxLocalFileUtil::makeDir(const char* path) { return !isEmptyPath(path) && ::mkdir(path, 0755) == 0; }

bool QvfsxLocalFileUtil::mkdirIfNotExists(const char* path, uint16_t mode) {
  if (isEmptyPath(path)) {
    return false;
  }
  if (exist(path)) {
    return true;
  }
  boost::system::error_code ec;
  bfs::create_directories(path, ec);
  if (!ec) {
    bfs::permissions(path, static_cast<bfs::perms>(mode & 07777), ec);
  }
  if (ec) {
    LOG(WARNING) << "Failed to mkdir for " << path << ", err=" << ec.category().name() << ":" << ec.value()
                 << ", errMsg " << ec.message();
    return false;
  }
  return exist(path);
}

int QvfsxLocalFileUtil::removeDir(const char* path) {
  DIR* dir = isEmptyPath(path) ? nullptr : ::opendir(path);
  if (dir == nullptr) {
    return -1;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
      continue;
    }
    std::string child = std::string(path) + "/" + e->d_name;
    if (child.size() >= kChildPathMax) {
      continue;
    }
    if (e->d_type == DT_DIR) {
      removeDir(child.c_str());
    } else {
      ::unlink(child.c_str());
    }
  }
  ::closedir(dir);
  ::rmdir(path);
  return 0;
}

bool QvfsxLocalFileUtil::deleteFile(const char* path) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  bool removed = bfs::remove(path, ec);
  return !ec && removed;
}

int QvfsxLocalFileUtil::rename(const char* from, const char* to) {
  if (::rename(from, to) != 0) {
    int err = errno;
    LOG(WARNING) << "Failed to rename " << from << " to " << to << ", errno " << err;
    return -1;
  }
  return 0;
}

int QvfsxLocalFileUtil::unlinkFile(const char* path) {
  int rc = ::unlink(path);
  if (rc == -1) {
    int err = errno;
    LOG(WARNING) << "Failed to unlink " << path << ", errno " << err;
  }
  return rc;
}

int QvfsxLocalFileUtil::linkFile(const char* existing, const char* newName) {
  int rc = ::link(existing, newName);
  if (rc == -1) {
    int err = errno;
    LOG(WARNING) << "Failed to link " << newName << " to " << existing << ", errno " << err;
  }
  return rc;
}

bool QvfsxLocalFileUtil::truncate(const char* path, uint64_t size) {
  if (isEmptyPath(path)) {
    return false;
  }
  boost::system::error_code ec;
  bfs::resize_file(path, size, ec);
  return !ec;
}

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listFiles(const char* path) { return listByKind(path, kFiles); }

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listDirs(const char* path) { return listByKind(path, kDirs); }

QvfsxLocalFileUtil::Names QvfsxLocalFileUtil::listFilesAndDirs(const char* path) {
  return listByKind(path, kFiles | kDirs);
}

int64_t QvfsxLocalFileUtil::getFolderSize(const char* path) {
  struct stat st {};
  if (isEmptyPath(path) || ::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return 0;
  }
  DIR* dir = ::opendir(path);
  if (dir == nullptr) {
    return 0;
  }
  int64_t total = 0;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
      continue;
    }
    std::string child = std::string(path) + "/" + e->d_name;
    if (e->d_type == DT_REG) {
      uint64_t size = 0;
      if (getFileSize(child.c_str(), size)) {
        total += static_cast<int64_t>(size);
      }
    } else if (e->d_type == DT_DIR) {
      total += getFolderSize(child.c_str());
    }
  }
  ::closedir(dir);
  return total;
}

int64_t QvfsxLocalFileUtil::directorySize(const char* path) {
  uint64_t total = 0;
  if (isEmptyPath(path)) {
    return 0;
  }
  boost::system::error_code ec;
  bfs::recursive_directory_iterator it(bfs::path(path), ec);
  for (; !ec && it != bfs::recursive_directory_iterator(); it.increment(ec)) {
    boost::system::error_code e2;
    if (bfs::is_symlink(it->symlink_status(e2)) || !bfs::is_regular_file(it->status(e2))) {
      continue;
    }
    uintmax_t size = bfs::file_size(it->path(), e2);
    if (!e2) {
      total += size;
    }
  }
  if (ec) {
    std::cerr << ec.message() << std::endl;
  }
  return static_cast<int64_t>(total);
}

bool QvfsxLocalFileUtil::directorySize(const char* path, uint64_t& size, int& count) {
  uint64_t total = 0;
  int files = 0;
  if (!isEmptyPath(path)) {
    boost::system::error_code ec;
    bfs::recursive_directory_iterator it(bfs::path(path), ec);
    if (ec && ec != boost::system::errc::no_such_file_or_directory && ec != boost::system::errc::not_a_directory) {
      return false;
    }
    for (; !ec && it != bfs::recursive_directory_iterator(); it.increment(ec)) {
      boost::system::error_code e2;
      if (bfs::is_symlink(it->symlink_status(e2)) || !bfs::is_regular_file(it->status(e2))) {
        continue;
      }
      uintmax_t n = bfs::file_size(it->path(), e2);
      if (!e2) {
        total += n;
        ++files;
      }
    }
    if (ec && it != bfs::recursive_directory_iterator()) {
      return false;
    }
  }
  size = total;
  count = files;
  return true;
}

void QvfsxLocalFileUtil::listDirectoryAndFilesRecursive(const std::string& path, int64_t& dirs, int64_t& files) {
  walkTree(path, [&](const bfs::directory_entry&, const bfs::file_status& st, const std::string&) {
    if (bfs::is_directory(st)) {
      ++dirs;
    } else {
      ++files;
    }
  });
}

void QvfsxLocalFileUtil::listDirectoryRecursive(const std::string& path, std::vector<std::string>& paths) {
  walkTree(path, [&](const bfs::directory_entry&, const bfs::file_status&, const std::string& rel) {
    paths.push_back(joinChild(path, rel));
  });
}

void QvfsxLocalFileUtil::listDirectoryNonRecursive(const std::string& path, std::vector<std::string>& paths) {
  DIR* dir = ::opendir(path.c_str());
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

QvfsxLocalFileUtil::StrPtr QvfsxLocalFileUtil::findFileWithComponent(const StrPtr& dirPath, const StrPtr& name) {
  if (dirPath == nullptr || name == nullptr) {
    return nullptr;
  }
  DIR* dir = ::opendir(dirPath->c_str());
  if (dir == nullptr) {
    return nullptr;
  }
  StrPtr found;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_type == DT_DIR) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
        continue;
      }
      found = findFileWithComponent(std::make_shared<std::string>(*dirPath + "/" + e->d_name), name);
    } else if (*name == e->d_name) {
      found = std::make_shared<std::string>(*dirPath + "/" + e->d_name);
    }
    if (found != nullptr) {
      break;
    }
  }
  ::closedir(dir);
  return found;
}

int QvfsxLocalFileUtil::openFile(const char* path, bool create, int16_t mode, bool exclusive) {
  int flags = O_CLOEXEC | (create ? (O_RDWR | O_CREAT) : O_RDONLY);
  if (create && exclusive) {
    flags |= O_EXCL;
  }
  int fd = create ? ::open(path, flags, static_cast<mode_t>(static_cast<uint16_t>(mode) & 07777)) : ::open(path, flags);
  if (fd == -1) {
    int err = errno;
    LOG(WARNING) << "Failed to open " << path << ", errno " << err;
  }
  return fd;
}

int QvfsxLocalFileUtil::closeFile(int fd) {
  int rc = ::close(fd);
  if (rc == -1) {
    int err = errno;
    LOG(WARNING) << "Failed to close " << fd << ", errno " << err;
  }
  return rc;
}

int64_t QvfsxLocalFileUtil::readFile(int fd, char* buffer, int64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      LOG(WARNING) << "Failed to pread from " << fd << ", errno " << err;
      return done == 0 ? -1 : static_cast<int64_t>(done);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t QvfsxLocalFileUtil::writeFile(int fd, const char* data, int64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      LOG(WARNING) << "Failed to pwrite to " << fd << ", errno " << err;
      return done == 0 ? -1 : static_cast<int64_t>(done);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t QvfsxLocalFileUtil::seekFile(int fd, int64_t offset) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET));
}

int64_t QvfsxLocalFileUtil::tellFile(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR)); }

int QvfsxLocalFileUtil::syncFile(int fd) {
  int rc = ::fsync(fd);
  if (rc == -1) {
    int err = errno;
    LOG(WARNING) << "Failed to sync " << fd << ", error " << err;
  }
  return rc;
}

QvfsxLocalFileUtil::StrPtr QvfsxLocalFileUtil::expandEnvironmentVariables(const StrPtr& text) {
  static const std::regex pattern(R"(\$\{([^}]+)\})", std::regex::ECMAScript);
  std::string result = text ? *text : std::string();
  std::smatch match;
  for (int round = 0; round < kMaxExpansions && std::regex_search(result, match, pattern); ++round) {
    const char* value = std::getenv(match[1].str().c_str());
    result.replace(static_cast<size_t>(match.position(0)), static_cast<size_t>(match.length(0)),
                   value != nullptr ? value : "");
  }
  return std::make_shared<std::string>(std::move(result));
}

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
    forceSync(parent->c_str());
  }
  if (touch(parent->c_str(), O_DIRECTORY)) {
    touch(path, 0);
  }
}

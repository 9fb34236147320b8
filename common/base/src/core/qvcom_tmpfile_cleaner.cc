#include "core/qvcom_tmpfile_cleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/vev2_glog.h"

namespace {

std::string errorText(int err) { return std::system_category().message(err); }

// Closes the directory stream (and its descriptor) on every path out.
struct DirCloser {
  void operator()(DIR* d) const {
    if (d != nullptr) closedir(d);
  }
};

}  // namespace

QvcomTmpfileCleaner::QvcomTmpfileCleaner(int32_t hourThreshold, std::shared_ptr<std::string> prefix)
    : _hourThreshold(hourThreshold < 1 ? 1 : hourThreshold), _prefix(std::move(prefix)) {}

bool QvcomTmpfileCleaner::isValidDir(const std::shared_ptr<std::string>& dir) {
  if (dir && !dir->empty() && *dir != "/" && (*dir)[0] == '/') return true;
  LOG(WARNING) << "Invalid temp dir " << QvoStrUtil::toPrint(dir) << " for temp file cleaner";
  return false;
}

void QvcomTmpfileCleaner::addDir(const std::shared_ptr<std::string>& dir) {
  if (!isValidDir(dir)) return;
  _dirs.insertIfNotExist(dir, true);
}

void QvcomTmpfileCleaner::addDirs(
    const std::shared_ptr<std::vector<std::shared_ptr<std::string>>>& dirs) {
  if (!dirs || dirs->empty()) return;
  for (const auto& dir : *dirs) addDir(dir);
}

QvcomTmpfileCleaner::~QvcomTmpfileCleaner() { stop(); }

void QvcomTmpfileCleaner::start() {
  if (QvoStrUtil::isEmpty(_prefix)) {
    LOG(WARNING) << "Temp file cleaner without a file name prefix is not started";
    return;
  }
  if (_thread || _stopRequested) return;
  if (weak_from_this().expired()) {
    LOG(WARNING) << "Temp file cleaner must be owned by a shared pointer to start";
    return;
  }
  try {
    _thread = std::make_shared<std::thread>([this] { workThread(); });
  } catch (const std::exception& e) {
    LOG(WARNING) << "Failed to start temp file cleaner: " << e.what();
    _thread.reset();
  }
}

void QvcomTmpfileCleaner::stop() {
  {
    std::lock_guard<std::mutex> lock(_wakeMutex);
    _stopRequested = true;
  }
  _wake.notify_all();
  if (!_thread || !_thread->joinable()) return;
  if (_thread->get_id() == std::this_thread::get_id()) {
    _thread->detach();
  } else {
    _thread->join();
  }
}

bool QvcomTmpfileCleaner::sleepTicks(int32_t ticks) {
  std::unique_lock<std::mutex> lock(_wakeMutex);
  for (int32_t i = 0; i < ticks; ++i) {
    if (_wake.wait_for(lock, _tick, [this] { return _stopRequested.load(); })) return false;
  }
  return !_stopRequested;
}

void QvcomTmpfileCleaner::workThread() {
  if (!sleepTicks(_initialTicks)) return;
  VLOG(49) << "Work Thread for tmpfile cleaner " << "\n";
  while (!_stopRequested) {
    try {
      auto dirs = _dirs.cloneMap();
      VLOG(49) << "Work Thread for tmpfile cleaner # getTmpDataDirs " << dirs.size() << "\n";
      for (const auto& entry : dirs) {
        if (_stopRequested) break;
        VLOG(49) << "Work Thread for tmpfile cleaner # processDir " << *entry.first << "\n";
        processDir(entry.first);
      }
    } catch (const std::filesystem::filesystem_error& e) {
      VLOG(99) << e.what();
    } catch (...) {
      LOG(WARNING) << "Failed to check tmp files";
    }
    // The wait also follows a failed pass, so a persistent failure cannot spin.
    sleepTicks(_passTicks);
  }
}

std::string QvcomTmpfileCleaner::privateSubdirName() { return "qvo-tmp-" + std::to_string(::geteuid()); }

std::string QvcomTmpfileCleaner::privateDirOf(const std::string& dir) {
  return ((!dir.empty() && dir.back() == '/') ? dir : dir + "/") + privateSubdirName();
}

bool QvcomTmpfileCleaner::isPrivate(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void QvcomTmpfileCleaner::processDir(const std::shared_ptr<std::string>& dirPtr) {
  if (!dirPtr) return;
  const std::string& given = *dirPtr;
  std::string dir = given;
  try {
    // O_NOFOLLOW: a registered directory replaced by a link is not scanned.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      VLOG(99) << dir << " is not a valid directory!";
      return;
    }
    // Only a directory that no other user can write is scanned; in a shared one (such as /tmp)
    // the user's private sub-directory is scanned instead, when there is one.
    struct stat dst;
    if (fstat(fd, &dst) != 0 || !isPrivate(dst)) {
      const std::string sub = privateSubdirName();
      int subFd = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(fd);
      fd = subFd;
      dir = privateDirOf(given);
      if (fd < 0 || fstat(fd, &dst) != 0 || !isPrivate(dst)) {
        if (fd >= 0) close(fd);
        VLOG(99) << given << " is shared and has no private directory " << sub << " of this user";
        return;
      }
    }
    std::unique_ptr<DIR, DirCloser> stream(fdopendir(fd));
    if (!stream) {
      close(fd);
      VLOG(99) << dir << " is not a valid directory!";
      return;
    }
    const time_t now = time(nullptr);
    const uid_t self = ::geteuid();
    const std::string base = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
    for (;;) {
      errno = 0;
      struct dirent* ent = readdir(stream.get());
      if (ent == nullptr) {
        if (errno != 0) VLOG(99) << dir << " " << errorText(errno);
        break;
      }
      const char* name = ent->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const std::string path = base + name;
      VLOG(49) << " Work Thread for tmpfile cleaner # tmp file iterator " << path << "\n";

      // Every look-up is relative to the open directory and never follows a link.
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        VLOG(1) << path << " " << errorText(errno);
        continue;
      }
      if (!S_ISREG(st.st_mode) || st.st_uid != self) continue;

      const int64_t hoursDiff = (static_cast<int64_t>(now) - static_cast<int64_t>(st.st_mtim.tv_sec)) / 3600;
      if (!filenameMatch(path)) continue;
      if (hoursDiff > _hourThreshold) {
        LOG(INFO) << "Removing old write tmp file " << path << " was generated " << hoursDiff
                  << " hours ago. ";
        if (unlinkat(fd, name, 0) != 0) VLOG(1) << path << " " << errorText(errno);
      } else {
        VLOG(99) << "skip clean to tmpfile # " << path << " hoursDiff " << hoursDiff << "\n";
      }
    }
  } catch (const std::filesystem::filesystem_error& e) {
    VLOG(99) << e.what();
  } catch (...) {
    LOG(WARNING) << "Failed to check tmp files on " << dir;
  }
}

bool QvcomTmpfileCleaner::filenameMatch(const std::string& path) {
  VLOG(49) << " Work Thread for tmpfile cleaner # tmp file filenameMatch " << path << "\n";
  size_t slash = path.rfind('/');
  std::string_view fileName = slash == std::string::npos ? std::string_view(path)
                                                         : std::string_view(path).substr(slash + 1);
  if (!fileName.empty()) {
    VLOG(49) << " Work Thread for tmpfile cleaner # tmp file filenameMatch " << path
             << " has_filename." << "\n";
    // An empty prefix would select every file of the directory: it selects none.
    if (!QvoStrUtil::isEmpty(_prefix) && fileName.substr(0, _prefix->size()) == *_prefix) {
      VLOG(49) << " Work Thread for tmpfile cleaner # tmp file filenameMatch " << fileName;
      return true;
    }
  }
  VLOG(49) << " Work Thread for tmpfile cleaner # skip tmp file " << path << "\n";
  return false;
}

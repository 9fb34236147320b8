/*
 * Writes metrics records to ".metrics" files below a base directory. init() picks the target from
 * the process id or from a mapping file matched against the command line, checks the directories
 * and sets the current path; until that has worked, log() writes nothing. With _pidAppendEnable,
 * log() appends to a file that rolls over by size and count; otherwise each call replaces one
 * fixed file. Either way a file first appears through a temporary file and a rename.
 * clean_old_directories() runs apart from logging and uses the mapping that init() loaded. These
 * methods take no lock, so callers have to serialise calls on one object.
 */
#include "core/metrics/qvo_metrics_rolling_file_logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "core/vev2_glog.h"

namespace {

// Temporary files end in six random characters, so they never end in kFileSuffix and rolloverFiles
// does not count them. RemoveDirectory knows leftovers by this prefix.
constexpr const char* kTempPrefix = ".tarvosdk-tmp-";
constexpr const char* kFileSuffix = ".metrics";

bool endsWith(std::string_view text, std::string_view suffix) {
  // The length test has to come first: with a shorter text the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Accepts 1 to 11 digits, enough for any non-negative int32 process id, which needs at most 10.
bool isDecimal(const std::string& name) {
  return !name.empty() && name.size() < 12 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A base directory is a real directory, not a link (one planted at a predictable default would
// send the files to its target); it may belong to the user or to root; one that others can write
// to must be sticky, so that nobody else can replace what the user puts there.
bool usableBaseDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  // Mode 1777 passes and 0755 passes; 0777 and 0775 do not, because group write counts like write
  // for others.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  return true;
}

// A directory of the library's own: a real directory (not a link) owned by the user, made private.
bool ownPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Narrows 0755 to 0700, for example. The owner check above comes first, so only the user's own
  // directory is changed.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// Creates the missing directories of `path` with mode 0700; true when it is a directory afterwards.
bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" gives "/a", then "/a/b" when find
    // returns npos and substr takes the whole path.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also comes back for a regular file of that name, hence the final stat that decides
    // the result.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling link counts as existing: init() then refuses it instead of trying to
// create something there.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// write may take only part of the data, so the loop goes on from where it stopped. On false, some
// bytes may already be in the file.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::tm localTime(std::chrono::system_clock::time_point t) {
  const time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  return tm;
}

int64_t millisOfSecond(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // The remainder is negative for times before the epoch; adding 1000 brings it back into 0..999,
  // so -1 ms gives 999.
  return ((ms % 1000) + 1000) % 1000;
}

}  // namespace

QvoMetricsRollingFileLogger::QvoMetricsRollingFileLogger(std::string fileDir, std::string baseName,
                                                         uint64_t maxFileSize, int32_t maxFileCount,
                                                         std::string mappingDir, int64_t retentionSeconds,
                                                         bool pidEnable, bool pidAppendEnable, Environment env)
    : _fileDir(std::move(fileDir)),
      _baseName(std::move(baseName)),
      _maxFileSize(maxFileSize),
      _maxFileCount(maxFileCount),
      _retentionSeconds(retentionSeconds),
      _mappingDir(std::move(mappingDir)),
      _pidEnable(pidEnable),
      _pidAppendEnable(pidAppendEnable),
      _env(std::move(env)) {
  // Only the hooks the caller left empty get the real process functions; those passed in stay as
  // they are.
  if (!_env.pid) _env.pid = [] { return static_cast<int32_t>(::getpid()); };
  if (!_env.cmdline) _env.cmdline = &QvoMetricsRollingFileLogger::getProcessCmdline;
  if (!_env.getenv) {
    _env.getenv = [](const std::string& name) -> std::optional<std::string> {
      const char* v = ::getenv(name.c_str());
      if (v == nullptr) return std::nullopt;
      return std::string(v);
    };
  }
  if (!_env.now) _env.now = [] { return std::chrono::system_clock::now(); };
  // A clock of its own in whole seconds, the unit of st_ctime and _retentionSeconds, independent
  // of _env.now.
  _cleanerNow = [] { return static_cast<int64_t>(::time(nullptr)); };
}

QvoMetricsRollingFileLogger::~QvoMetricsRollingFileLogger() { closeFile(); }

// Guards names that become one path segment: without a slash and never "..", they cannot lead out
// of the base directory.
bool QvoMetricsRollingFileLogger::isSafeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Settles the paths first, then checks the base directory, then the subdirectory, and only then
// sets the current file. log() calls it again when the file has vanished, so it has to work
// repeatedly on one object.
bool QvoMetricsRollingFileLogger::init() {
  // Loaded in append mode too, where the paths don't need it: isOwnDirectoryName looks up the
  // service names in it when cleaning.
  _mapping = parseFile(_mappingDir + "/" + kMappingFileName);
  const std::string pid = std::to_string(_env.pid());
  if (_pidAppendEnable) {
    _fileDirectory = _fileDir + "/" + pid;
  } else if (_mapping.empty()) {
    LOG(INFO) << "Metrics MappingFile not found or empty:" << kMappingFileName;
    return false;
  } else {
    const std::string cmdline = _env.cmdline(_env.pid());
    const MappingInfo info = findMappingInfoByCmdline(cmdline);
    LOG(INFO) << "Get mappingInfo from cmdline:" << cmdline << ",mappingInfo.type:" << info.type
              << ",mappingInfo.service:" << info.service << ",mappingInfo.component:" << info.component
              << ",mappingInfo.processname:" << info.processname;
    std::string fileName;
    // For "server" the component is the file name itself; for "task" it names an environment
    // variable that holds the file name, and the process id stands in when that is unset or empty.
    // A server entry with service "s" and component "c" ends up as s/c.metrics below _fileDir.
    if (info.type == "server") {
      fileName = info.component;
    } else if (info.type == "task") {
      const std::optional<std::string> value = _env.getenv(info.component);
      LOG(INFO) << "Load env:" << info.component << " with value:" << value.value_or("");
      fileName = value.has_value() && !value->empty() ? *value : pid;
    }
    if (info.type == "server" || info.type == "task") {
      // Both names come from outside the program, the mapping file or the environment, so they are
      // checked before they are joined into a path.
      if (!isSafeName(info.service) || !isSafeName(fileName)) {
        LOG(ERROR) << "Metrics mapping names refused (only letters, digits, '.', '_' and '-'): service "
                   << info.service << ", file " << fileName;
        return false;
      }
      _fileDirectory = _fileDir + "/" + info.service;
      _fixedFilePath = _fileDirectory + "/" + fileName + kFileSuffix;
    } else if (!_pidEnable) {
      LOG(INFO) << "Get mappingInfo from cmdline result is not valid, so will skip dump metrics";
      return false;
    } else {
      // No usable mapping: the file goes straight into the base directory, and the subdirectory
      // step below is skipped.
      _fileDirectory = _fileDir;
      _fixedFilePath = _fileDir + "/" + pid + kFileSuffix;
    }
  }

  if (!pathExists(_fileDir)) {
    LOG(INFO) << "Metrics Filedump directory not found:" << _fileDir;
    // Only append mode creates a missing base directory; in the other modes its absence means no
    // dump.
    if (!_pidAppendEnable) return false;
    if (makeDirectories(_fileDir)) {
      LOG(INFO) << "Create metricsDirectory " << _fileDir << " successfully with pidAppend enable";
    } else {
      LOG(INFO) << "Create metricsDirectory " << _fileDir << " failed with pidAppend enable";
      return false;
    }
  }
  // Has to pass before anything is created below the base directory.
  if (!usableBaseDirectory(_fileDir)) {
    LOG(ERROR) << "Metrics directory " << _fileDir
               << " refused: a link, not a directory owned by this user or root, or writable by others without"
                  " sticky bit";
    return false;
  }
  // When the file lies in the base directory itself, ownPrivateDirectory must not run: it would
  // refuse a base owned by root and take a shared one of the user's away from others.
  if (_fileDirectory != _fileDir) {
    if (!pathExists(_fileDirectory)) {
      // EEXIST means another process created it after the test above; the ownership check below
      // applies in both cases.
      if (::mkdir(_fileDirectory.c_str(), 0700) == 0 || errno == EEXIST) {
        LOG(INFO) << "Create metricsDirectory subPath " << _fileDirectory << " successfully";
      } else {
        LOG(INFO) << "Create metricsDirectory subPath " << _fileDirectory << " failed";
        return false;
      }
    }
    if (!ownPrivateDirectory(_fileDirectory)) {
      LOG(ERROR) << "Metrics directory " << _fileDirectory << " refused: not a directory of this user";
      return false;
    }
  }
  return openNewLogFile();
}

// May be called repeatedly: -1 marks that nothing is open, so a descriptor is never closed twice.
void QvoMetricsRollingFileLogger::closeFile() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

// Clearing _created sends the next record through writeWhole; without that, appendRecord would
// look for an open descriptor that closeFile has just dropped.
bool QvoMetricsRollingFileLogger::openNewLogFile() {
  closeFile();
  _currentFile = _pidAppendEnable ? generateLogFilename() : _fixedFilePath;
  _position = 0;
  _created = false;
  // The file itself appears with its first record (writeWhole).
  return !_currentFile.empty();
}

// The "_baseName_" start and the suffix are what rolloverFiles searches for, so both places have
// to change together.
std::string QvoMetricsRollingFileLogger::generateLogFilename() const {
  return _fileDirectory + "/" + _baseName + "_" + currentTimestamp() + kFileSuffix;
}

std::string QvoMetricsRollingFileLogger::currentTimestamp() const {
  const auto now = _env.now();
  const std::tm tm = localTime(now);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y%m%d_%H%M%S", &tm);
  // The milliseconds are not padded, so "_10_" sorts before "_7_": names don't give the order of
  // time, and rolloverFiles goes by modification time instead.
  return std::string(buf) + "_" + std::to_string(millisOfSecond(now)) + "_" + std::to_string(_env.pid());
}

std::string QvoMetricsRollingFileLogger::currentDateTime() const {
  const auto now = _env.now();
  const std::tm tm = localTime(now);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
  char ms[8];
  // Padded to three digits here, so 7 ms is written as ".007".
  std::snprintf(ms, sizeof(ms), ".%03d", static_cast<int>(millisOfSecond(now)));
  return std::string(buf) + ms;
}

// Readers of `path` see the old content or the complete new record, never a part. On failure the
// temporary file is removed and the previous file stays.
bool QvoMetricsRollingFileLogger::writeWhole(const std::string& path, const std::string& record) {
  const size_t slash = path.rfind('/');
  // The temporary file has to lie in the target's directory, since rename does not work across
  // file systems.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp = dir + "/" + kTempPrefix + "XXXXXX";
  // mkostemp writes the chosen name over the X characters in `temp`, which rename and unlink use
  // afterwards.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600, created exclusively
  if (fd < 0) {
    LOG(ERROR) << "Error opening metrics file: " << path << ", errno " << errno;
    return false;
  }
  const bool written = writeAll(fd, record.data(), record.size());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    LOG(ERROR) << "Error opening metrics file: " << path << ", errno " << errno;
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The first record creates the file through writeWhole; later ones are appended through _fd, which
// is opened right after that first record.
bool QvoMetricsRollingFileLogger::appendRecord(const std::string& record) {
  if (!_created) {
    if (!writeWhole(_currentFile, record)) return false;
    _created = true;
    // _position counts the bytes of the current file, and log() compares it with the size limit.
    _position = record.size();
    if (_pidAppendEnable) {
      _fd = ::open(_currentFile.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
      if (_fd < 0) LOG(ERROR) << "Error opening metrics file: " << _currentFile << ", errno " << errno;
    }
    return true;
  }
  // One write per record, at the end of the file.
  if (_fd < 0 || !writeAll(_fd, record.data(), record.size())) {
    LOG(ERROR) << "Error writing metrics file: " << _currentFile << ", errno " << errno;
    return false;
  }
  _position += record.size();
  return true;
}

void QvoMetricsRollingFileLogger::log(const std::string& json) {
  // Before the first record a missing file is normal, so only one already written counts as
  // vanished. The whole init() runs again because its directory may be gone too.
  if (_created && !pathExists(_currentFile)) {
    LOG(INFO) << "Metrics file " << _currentFile << " not exist, will create new file";
    init();
  }
  if (_currentFile.empty()) return;
  const std::string record = currentDateTime() + " " + json + "\n";
  if (_pidAppendEnable) {
    // With a limit of 1000 and 200 bytes of json, a file at 801 bytes rolls over and one at 800
    // does not.
    if (_created && _position > _maxFileSize - json.size()) {
      // Old files go before the new name is set, which leaves room for the file about to be
      // written.
      rolloverFiles();
      if (!openNewLogFile()) return;
    }
    appendRecord(record);
    return;
  }
  // Every dump replaces the file with one record.
  if (writeWhole(_currentFile, record)) _created = true;
}

void QvoMetricsRollingFileLogger::rolloverFiles() {
  struct Entry {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Entry> files;
  DIR* dir = ::opendir(_fileDirectory.c_str());
  if (dir == nullptr) {
    LOG(ERROR) << "Error while rolloverFiles: cannot open " << _fileDirectory << ", errno " << errno;
    return;
  }
  const std::string prefix = _baseName + "_";
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0 || !endsWith(name, kFileSuffix)) continue;
    struct stat st {};
    // Links and directories with a matching name are neither counted nor deleted.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({_fileDirectory + "/" + name, st.st_mtim});
  }
  ::closedir(dir);
  // Oldest first, so the loop below deletes from the front; the path settles equal times.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
    return a.path < b.path;
  });
  // A negative count means no limit.
  if (_maxFileCount < 0) return;
  size_t remaining = files.size();
  for (const Entry& f : files) {
    // Stops one below the limit to make room for the next file: with a limit of 3 and 3 files, the
    // oldest goes and 2 remain. With 0 or 1 all go, including the file just filled.
    if (remaining == 0 || remaining < static_cast<size_t>(_maxFileCount)) break;
    if (::unlink(f.path.c_str()) != 0) LOG(ERROR) << "Error while rolloverFiles: " << f.path << ", errno " << errno;
    // Counted down even when unlink fails, so that a newer file isn't deleted in place of one that
    // can't be removed.
    --remaining;
  }
}

// Matches the names init() gives to subdirectories, so that the cleaner leaves other directories
// in the base alone. The services are those of the mapping last loaded.
bool QvoMetricsRollingFileLogger::isOwnDirectoryName(const std::string& name) const {
  if (isDecimal(name)) return true;  // per-process directories
  return std::any_of(_mapping.begin(), _mapping.end(), [&](const MappingInfo& m) {
    return (m.type == "server" || m.type == "task") && m.service == name;
  });
}

void QvoMetricsRollingFileLogger::clean_old_directories() {
  if (find_directory(_fileDir.c_str()) != 0) LOG(ERROR) << "Error while cleaning directory: " << _fileDir;
}

int32_t QvoMetricsRollingFileLogger::find_directory(const char* path) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) {
    std::printf("Cannot open directory %s\n", path);
    return -1;
  }
  // Names are collected first and removed after closedir, so the listing isn't changed while it is
  // being read.
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !isOwnDirectoryName(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    candidates.push_back(std::string(path) + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& c : candidates) RemoveDirectory(c);
  return 0;
}

// Returns -1 only when lstat fails. 0 covers removed, kept and failed alike, so find_directory
// doesn't stop at one directory.
int32_t QvoMetricsRollingFileLogger::RemoveDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      LOG(ERROR) << "Directory %s not found, dirname: " << path;
    } else if (err == EINVAL) {
      LOG(ERROR) << "Invalid parameter to stat, dirname: " << path;
    } else {
      LOG(ERROR) << "Unexpected error in stat, dirname: " << path;
    }
    return -1;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return 0;  // not one of ours
  // A directory's ctime moves when an entry is added, renamed or removed or its mode changes, not
  // when a file inside grows. Replacing a dump by rename therefore renews it.
  const int64_t age = _cleanerNow() - static_cast<int64_t>(st.st_ctime);
  VLOG(99) << "Cleaner resolve directory: " << path << " duration: " << age << "s";
  // With a retention of 3600, an age of 3600 seconds is kept and 3601 is cleaned.
  if (age <= _retentionSeconds) return 0;

  // The entries are examined and unlinked relative to this descriptor, so they stay those of the
  // directory opened here even if the path changes meanwhile.
  const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    LOG(ERROR) << "Failed to remove directory ->" << path << " result: " << -1;
    return 0;
  }
  // On success the stream owns dfd and closedir closes it; only the failure branch has to close it
  // directly.
  DIR* dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return 0;
  }
  // Only dump files and this writer's temporary files; anything else keeps the directory.
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!endsWith(name, kFileSuffix) && name.rfind(kTempPrefix, 0) != 0) continue;
    struct stat fst {};
    if (::fstatat(dfd, e->d_name, &fst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fst.st_mode)) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(dir);
  // rmdir refuses a directory that isn't empty, which is how other content keeps it, though the
  // dump files are gone by then.
  if (::rmdir(path.c_str()) == 0) {
    LOG(INFO) << "Removed metrics directory -> " << path << "( > " << _retentionSeconds << "s )";
  } else {
    LOG(ERROR) << "Failed to remove directory ->" << path << " result: " << errno;
  }
  return 0;
}

// Each line needs at least three slashes: the first three fields and the one after the last slash
// are kept, so "server/a/b/x/p" yields server, a, b and p, and x is dropped. A single bad line,
// even an empty one between others, discards the entire mapping.
std::vector<QvoMetricsRollingFileLogger::MappingInfo> QvoMetricsRollingFileLogger::parseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file checked is the one that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
    ::close(fd);
    LOG(WARNING) << "Metrics mapping file " << path << " ignored: not a regular file of this user or root";
    return {};
  }
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  std::vector<MappingInfo> entries;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    // Strips the carriage return of CRLF files, which would otherwise become part of the process
    // name and prevent a match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t s1 = line.find('/');
    const size_t s2 = s1 == std::string::npos ? s1 : line.find('/', s1 + 1);
    const size_t s3 = s2 == std::string::npos ? s2 : line.find('/', s2 + 1);
    const size_t last = line.rfind('/');
    // Nothing after the last slash is refused as well: findMappingInfoByCmdline would find an
    // empty process name in every command line.
    if (s3 == std::string::npos || last + 1 >= line.size()) {
      LOG(ERROR) << "Skip while parsing file: " << path << " with line: " << line;
      return {};
    }
    entries.push_back(MappingInfo{line.substr(0, s1), line.substr(s1 + 1, s2 - s1 - 1),
                                  line.substr(s2 + 1, s3 - s2 - 1), line.substr(last + 1)});
  }
  return entries;
}

std::string QvoMetricsRollingFileLogger::getProcessCmdline(int32_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LOG(ERROR) << "Error while read " << path;
    return std::string();
  }
  std::string result;
  std::string line;
  while (std::getline(in, line)) result += line + "\n";
  // The kernel separates arguments with NUL bytes. They become commas, so a process name in the
  // mapping that spans two arguments has to be written as "prog,-x".
  std::replace(result.begin(), result.end(), '\0', ',');
  return result;
}

QvoMetricsRollingFileLogger::MappingInfo QvoMetricsRollingFileLogger::findMappingInfoByCmdline(
    const std::string& cmdline) const {
  if (cmdline.empty()) return MappingInfo{};
  // A plain substring search where the first entry in file order wins, so a more specific name has
  // to stand before a shorter one it contains.
  for (const MappingInfo& m : _mapping) {
    if (cmdline.find(m.processname) != std::string::npos) return m;
  }
  return MappingInfo{};
}

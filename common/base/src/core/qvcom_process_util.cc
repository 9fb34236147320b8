// Process-level helpers: CPU counting, PID files and signals, installation paths, addresses
// and data sizes.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/qvcom_file_util.h"
#include "core/qvcom_process_log.h"
#include "core/qvcom_uri.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

// Looked up through the global symbol scope to find the image that holds the library.
extern "C" __attribute__((visibility("default"), used)) int executable_for_real_path() { return 0; }

namespace {

constexpr const char* kDefaultCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kPidDir = "/tmp";
constexpr const char* kPidFileName = "orvel-monitor.pid";

std::mutex& basePathMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<std::string>& basePathSlot() {
  static std::shared_ptr<std::string> basePath;
  return basePath;
}

// First line of a file; false when it cannot be opened or read.
bool readFirstLine(const std::string& path, std::string& line) {
  std::ifstream in(path);
  if (!in.is_open()) {
    return false;
  }
  return static_cast<bool>(std::getline(in, line));
}

int64_t ceilDiv(int64_t quota, int64_t period) {
  auto n = static_cast<int64_t>(std::ceil(static_cast<double>(quota) / static_cast<double>(period)));
  return std::max<int64_t>(1, n);
}

// Parses a whole decimal number (optional sign, surrounding blanks); false otherwise.
bool parseWholeNumber(const std::string& text, int64_t& out) {
  std::string t = QvoStrUtil::toTrim(text);
  if (t.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0') {
    return false;
  }
  out = v;
  return true;
}

std::string trimBlanks(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The file behind fd is a regular file owned by the effective user.
bool ownedRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// The process exists and belongs to the effective user.
bool ownedProcess(int pid) {
  struct stat st;
  std::string proc = "/proc/" + std::to_string(pid);
  return stat(proc.c_str(), &st) == 0 && st.st_uid == geteuid();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPU count

int64_t QvcomUtil::getAvailableCpus() { return getAvailableCpus(kDefaultCgroupRoot); }

int64_t QvcomUtil::getAvailableCpus(const std::string& cgroupRoot) {
  // 1. Explicit override.
  if (const char* env = getenv("TARVO_DEFAULT_PROCS")) {
    int64_t procs = 0;
    if (QvoStrUtil::stoll(QvoStrUtil::toPtr(env), procs)) {
      return std::max<int64_t>(1, procs);
    }
  }

  // 2. cgroup v2 quota: "<quota> <period>" or "max <period>".
  std::string line;
  if (readFirstLine(cgroupRoot + "/cpu.max", line) && line != "max") {
    long quota = 0;
    long period = 0;
    if (sscanf(line.c_str(), "%ld %ld", &quota, &period) == 2 && quota > 0 && period > 0) {
      return ceilDiv(quota, period);
    }
  }

  // 3. cgroup v1 quota.
  {
    std::ifstream quotaIn(cgroupRoot + "/cpu/cpu.cfs_quota_us");
    std::ifstream periodIn(cgroupRoot + "/cpu/cpu.cfs_period_us");
    if (quotaIn.is_open() && periodIn.is_open()) {
      int64_t quota = 0;
      int64_t period = 0;
      if (!(quotaIn >> quota)) quota = 0;
      if (!(periodIn >> period)) period = 0;
      if (quota > 0 && period > 0) {
        return ceilDiv(quota, period);
      }
    }
  }

  // 4. cpusets.
  for (const char* file : {"/cpuset.cpus.effective", "/cpuset/cpuset.cpus"}) {
    std::string list;
    int64_t n = readFirstLine(cgroupRoot + file, list) ? parseCpuSetList(list) : 0;
    if (n != 0) {
      return n;
    }
  }

  // 5. Hardware.
  return std::max<int64_t>(1, std::thread::hardware_concurrency());
}

int64_t QvcomUtil::parseCpuSetList(const std::string& list) {
  int64_t total = 0;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = item.find('-');
    if (dash == std::string::npos) {
      total += 1;
    } else {
      int64_t lo = 0;
      int64_t hi = 0;
      // A malformed range names no CPU.
      if (parseWholeNumber(item.substr(0, dash), lo) && parseWholeNumber(item.substr(dash + 1), hi) &&
          lo >= 0 && hi >= lo) {
        total += hi - lo + 1;
      }
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// PID files and processes

int QvcomUtil::lockFile(int fd, int cmd, short type) {
  struct flock lock;
  memset(&lock, 0, sizeof(lock));
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  return fcntl(fd, cmd, &lock);
}

int32_t QvcomUtil::readPidFile(const StrPtr& path) {
  if (!path) {
    LOG(WARNING) << "pid path is null";
    return -1;
  }
  int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    LOG(WARNING) << "Could not open PID lock file " << *path;
    return -1;
  }
  if (!ownedRegularFile(fd)) {
    LOG(WARNING) << "Could not open PID lock file " << *path;
    close(fd);
    return -1;
  }
  if (lockFile(fd, F_SETLK, F_UNLCK) != 0) {
    LOG(WARNING) << "Could not lock PID lock file  " << *path;
    close(fd);
    return -1;
  }
  char buf[65];
  ssize_t n;
  do {
    n = read(fd, buf, 64);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) {
    LOG(WARNING) << "Could not read PID lock file  " << *path;
    return -1;
  }
  buf[n] = '\0';
  long long v = strtoll(buf, nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) {
    return -1;
  }
  return static_cast<int32_t>(v);
}

int32_t QvcomUtil::checkAndWritePidFile(const StrPtr& path) {
  if (!path) {
    LOG(WARNING) << "pid path is null";
    return 1;
  }
  int fd = open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LOG(WARNING) << "Could not open PID lock file " << *path << ", exiting";
    return 1;
  }
  if (!ownedRegularFile(fd)) {
    LOG(WARNING) << "Could not open PID lock file " << *path << ", exiting";
    close(fd);
    return 1;
  }
  // An open-file-description lock: closing another descriptor of the same file in this
  // process (readPidFile) does not release it.
  if (lockFile(fd, F_OFD_SETLK, F_WRLCK) != 0) {
    LOG(WARNING) << "Could not lock PID lock file  " << *path << ", exiting";
    close(fd);
    return 2;
  }
  if (ftruncate(fd, 0) != 0) {
    LOG(WARNING) << "Could not truncate pid file" << fd;
    close(fd);
    return 3;
  }
  std::string text = std::to_string(getpid()) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      LOG(WARNING) << "Could not write PID lock file  " << *path << ", exiting";
      close(fd);
      return 4;
    }
    done += static_cast<size_t>(n);
  }
  return 0;  // fd stays open: the lock lives as long as the process
}

int32_t QvcomUtil::removePidFile(const StrPtr& path) {
  if (!path) {
    LOG(WARNING) << "pid path is null";
    return 1;
  }
  return unlink(path->c_str());
}

bool QvcomUtil::killPid(int pid, int sig) {
  // Never signal a group, every process or init, nor a process of another user.
  if (pid <= 1 || !ownedProcess(pid) || kill(pid, sig) != 0) {
    LOG(WARNING) << "Could not kill the daemon process of pid " << pid;
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (checkProcess(pid)) {
    LOG(WARNING) << "Cannot kill " << pid << " with " << sig;
    return false;
  }
  return true;
}

bool QvcomUtil::checkProcess(int pid) { return pid > 0 && kill(pid, 0) == 0; }

bool QvcomUtil::killPg(int pgid, int sig) {
  if (pgid <= 1) {
    LOG(WARNING) << "Could not kill the process group " << pgid << " sig " << sig << " ret " << EINVAL;
    return false;
  }
  if (killpg(pgid, sig) != 0) {
    int err = errno;
    LOG(WARNING) << "Could not kill the process group " << pgid << " sig " << sig << " ret " << err;
    return false;
  }
  return true;
}

bool QvcomUtil::checkPortAvailable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) == 0;
  if (!ok) {
    int err = errno;
    LOG(WARNING) << "Error: bind " << strerror(err);
  }
  close(fd);
  return ok;
}

QvcomUtil::StrPtr QvcomUtil::getPidFile() {
  if (!QvcomFileUtil::checkDir(kPidDir)) {
    LOG(WARNING) << "Pid dir " << kPidDir << " not exist";
    return nullptr;
  }
  // A private directory per effective user: nobody else can plant or pre-lock the file.
  std::string dir = std::string(kPidDir) + "/orvel-monitor-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG(WARNING) << "Pid dir " << dir << " not exist";
    return nullptr;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    LOG(WARNING) << "Pid dir " << dir << " is not a private directory of this user";
    return nullptr;
  }
  auto path = std::make_shared<std::string>(dir + "/" + kPidFileName);
  QVCOM_PROCESS_LOG(INFO, "Pid path of monitor " + *path);
  return path;
}

// ---------------------------------------------------------------------------------------------
// Installation directories

void QvcomUtil::setBasePath(const char* path) {
  auto value = path ? std::make_shared<std::string>(path) : nullptr;
  std::lock_guard<std::mutex> lock(basePathMutex());
  basePathSlot() = std::move(value);
}

QvcomUtil::StrPtr QvcomUtil::getBasePath() {
  std::lock_guard<std::mutex> lock(basePathMutex());
  return basePathSlot();
}

namespace {
QvcomUtil::StrPtr underBase(const char* sub) {
  auto base = QvcomUtil::getBasePath();
  if (!base) {
    return nullptr;
  }
  return std::make_shared<std::string>(*base + sub);
}
}  // namespace

QvcomUtil::StrPtr QvcomUtil::getLibPath() { return underBase("/lib"); }
QvcomUtil::StrPtr QvcomUtil::getConfPath() { return underBase("/conf"); }
QvcomUtil::StrPtr QvcomUtil::getBinPath() { return underBase("/bin"); }
QvcomUtil::StrPtr QvcomUtil::getPluginsPath() { return underBase("/plugins"); }

std::shared_ptr<std::string> getRealExecutable() {
  dlerror();
  void* sym = dlsym(RTLD_DEFAULT, "executable_for_real_path");
  if (sym == nullptr) {
    const char* err = dlerror();
    std::cerr << "The main entry isn't found due to: " << (err ? err : "") << std::endl;
    return nullptr;
  }
  Dl_info info;
  if (dladdr(sym, &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) {
    int err = errno;
    std::cerr << "realpath() call failed due to: " << strerror(err) << std::endl;
    return nullptr;
  }
  return std::make_shared<std::string>(resolved);
}

QvcomUtil::StrPtr QvcomUtil::getRealExecutable() { return ::getRealExecutable(); }

QvcomUtil::StrPtr QvcomUtil::getExecutableBasePath() {
  auto exe = ::getRealExecutable();
  if (!exe) {
    std::cerr << "Failed to getRealExecutable" << std::endl;
    return nullptr;
  }
  size_t slash = exe->rfind('/');
  if (slash == std::string::npos) {
    return nullptr;
  }
  std::string up = exe->substr(0, slash) + "/../";
  char resolved[PATH_MAX];
  if (realpath(up.c_str(), resolved) == nullptr) {
    std::cerr << "Failed to get real path for " << *exe << std::endl;
    return nullptr;
  }
  return std::make_shared<std::string>(resolved);
}

// ---------------------------------------------------------------------------------------------
// Addresses

QvcomUtil::StrPtr QvcomUtil::makeAddress(const std::string& host, int port) {
  return std::make_shared<std::string>(host + ":" + std::to_string(port));
}

QvcomUtil::StrPtr QvcomUtil::makeAddress(const StrPtr& hosts, int port) {
  std::string suffix = ":" + std::to_string(port);
  if (!hosts) {
    return std::make_shared<std::string>(suffix);
  }
  QvoStrings parts;
  QvoStrUtil::splitString(*hosts, ",", parts);
  if (parts.size() < 2) {
    return std::make_shared<std::string>(*hosts + suffix);
  }
  auto out = std::make_shared<std::string>();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out->push_back(',');
    out->append(*parts[i]).append(suffix);
  }
  return out;
}

QvcomUtil::StrPtr QvcomUtil::getIp(const StrPtr& address) {
  if (!address) {
    return nullptr;
  }
  QvoStrings parts;
  QvoStrUtil::splitString(*address, ":", parts);
  if (parts.empty()) {
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(*parts[0]);
}

bool QvcomUtil::isParent(const StrPtr& path, const StrPtr& parent) {
  bool valid = path && parent && QvcomUri(*path).isValid() && QvcomUri(*parent).isValid();
  if (!valid) {
    LOG(WARNING) << "Path " << QvcomUri::redact(QvoStrUtil::toPrint(path)) << " or parent "
                 << QvcomUri::redact(QvoStrUtil::toPrint(parent)) << " not valid";
    return false;
  }
  QvoStrings pathParts;
  QvoStrings parentParts;
  QvoStrUtil::splitString(*path, "/", pathParts);
  QvoStrUtil::splitString(*parent, "/", parentParts);
  if (pathParts.size() < parentParts.size()) {
    return false;
  }
  for (size_t i = 0; i < parentParts.size(); ++i) {
    if (*parentParts[i] != *pathParts[i]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Data sizes

int64_t QvcomUtil::parseDataSizeString(std::string text) {
  static const char* kAllowed = "Allowed values are like 64 64k 64m 64g 64kb 64mb 64gb";
  text = trimBlanks(text);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (text.empty()) {
    return 0;
  }
  if (allDigits(text)) {
    int64_t v = 0;
    if (!QvoStrUtil::stoll(QvoStrUtil::toPtr(text), v)) {
      std::cerr << text << " is beyond the largest data size" << std::endl;
      return -1;
    }
    return v;
  }
  if (text.back() == 'b') {
    text.pop_back();
  }
  if (text.empty()) {
    std::cerr << "b is not a valid data size. " << kAllowed << std::endl;
    return -1;
  }
  char unit = text.back();
  std::string number = text.substr(0, text.size() - 1);
  if (!allDigits(number)) {
    std::cerr << text << " is not a valid data size. " << kAllowed << std::endl;
    return -1;
  }
  int shift = 0;
  switch (unit) {
    case 'g': shift = 30; break;
    case 'm': shift = 20; break;
    case 'k': shift = 10; break;
    default:
      std::cerr << text << " doesn't have valid unit. " << kAllowed << std::endl;
      return -1;
  }
  int64_t v = 0;
  if (!number.empty() && !QvoStrUtil::stoll(QvoStrUtil::toPtr(number), v)) {
    std::cerr << text << " is beyond the largest data size" << std::endl;
    return -1;
  }
  if (v > (INT64_MAX >> shift)) {
    std::cerr << text << " is beyond the largest data size" << std::endl;
    return -1;
  }
  return v << shift;
}

QvcomUtil::StrPtr QvcomUtil::bytesToSized(int64_t n) {
  constexpr int64_t kKB = 1LL << 10;
  constexpr int64_t kMB = 1LL << 20;
  constexpr int64_t kGB = 1LL << 30;
  constexpr int64_t kTB = 1LL << 40;
  char buf[64];
  auto value = static_cast<float>(n);
  if (n >= kTB) {
    snprintf(buf, sizeof(buf), "%.2lfTB", static_cast<double>(value / static_cast<float>(kTB)));
  } else if (n >= kGB) {
    snprintf(buf, sizeof(buf), "%.2lfGB", static_cast<double>(value / static_cast<float>(kGB)));
  } else if (n >= kMB) {
    snprintf(buf, sizeof(buf), "%.2lfMB", static_cast<double>(value / static_cast<float>(kMB)));
  } else if (n >= kKB) {
    snprintf(buf, sizeof(buf), "%.2lfKB", static_cast<double>(value / static_cast<float>(kKB)));
  } else {
    snprintf(buf, sizeof(buf), "%lldBytes", static_cast<long long>(n));
  }
  return std::make_shared<std::string>(buf);
}

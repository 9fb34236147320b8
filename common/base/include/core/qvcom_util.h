// Process-level helpers of the base library: clocks, thread ids, random numbers,
// path strings, CPU counting, PID files, installation paths and data sizes.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// Wall-clock stopwatch with static clock helpers.
class CommonTimer {
 public:
  using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

  CommonTimer();

  static TimePoint now();
  static int64_t currentTimeMillis();
  static int64_t currentTimeMicros();

  void reset();
  int64_t elapsedMicro() const;
  int64_t elapsedMilli() const;
  // Elapsed milliseconds as "%.6f" followed by "MS".
  std::string elapsed2() const;
  std::shared_ptr<std::string> elapsed() const;

  // Seconds from a to b.
  static double diff(const TimePoint& a, const TimePoint& b);
  // Local time in the ctime form ("Www Mmm dd hh:mm:ss yyyy\n").
  static std::shared_ptr<std::string> currentTime();
  static std::shared_ptr<std::string> currentTime(const std::string& format);
  // strftime into a 50-byte buffer; an empty string when the text does not fit.
  static std::shared_ptr<std::string> formatTime(const std::string& format, const TimePoint& tp);

 private:
  TimePoint start_;
};

// Milliseconds / microseconds since the epoch.
int64_t currentTimeMillis();
int64_t currentTimeMicros();

// Uniform numbers from a per-thread generator seeded once from the system random device.
uint64_t thread_safe_rand_uint64();
uint32_t thread_safe_rand_uint32();

// Local time of t through a per-thread one-second cache. The result points to thread-local
// storage that the next call on the same thread overwrites.
struct tm* fast_localtime_r(const time_t& t);

// Resolved path of the executable image; null on failure.
std::shared_ptr<std::string> getRealExecutable();

class QvcomUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // ---- path strings ----
  // Removes every trailing '/' unless the text is exactly "/" (a text of slashes only becomes "/").
  static void pathToLegalPath(std::string& path);
  static StrPtr pathToLegalPath(const StrPtr& path);
  // Parent directory; the by-reference form also normalises the caller's string.
  static std::string getParent(std::string& path);
  static StrPtr getParent(const StrPtr& path);
  static StrPtr maybeAddTrailingSlash(const StrPtr& path);
  static bool hasTrailingSlash(const StrPtr& path);

  // ---- thread id ----
  // Low 32 bits of pthread_self(), cached per thread.
  static uint32_t getTid();

  // ---- hashing ----
  // seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2)), h the standard hash of the text: folds
  // key/value texts into one identity number (stable within one process only).
  static uint64_t combineHash(uint64_t seed, const std::string& text);

  // ---- CPU count ----
  // Usable CPUs (environment override, cgroup v2/v1 quota, cpusets, hardware); at least 1.
  static int64_t getAvailableCpus();
  // Same, reading the control-group files under cgroupRoot instead of "/sys/fs/cgroup".
  static int64_t getAvailableCpus(const std::string& cgroupRoot);
  static int64_t parseCpuSetList(const std::string& list);

  // ---- PID files and processes ----
  static int lockFile(int fd, int cmd, short type);
  static int32_t readPidFile(const StrPtr& path);
  // 0 on success (the lock stays held), 1 open failure, 2 locked elsewhere,
  // 3 truncate failure, 4 write failure.
  static int32_t checkAndWritePidFile(const StrPtr& path);
  static int32_t removePidFile(const StrPtr& path);
  static bool killPid(int pid, int sig);
  static bool checkProcess(int pid);
  static bool killPg(int pgid, int sig);
  static bool checkPortAvailable(int port);
  // Per-user PID file of the monitor; null when no private directory is available.
  static StrPtr getPidFile();

  // ---- installation directories ----
  static void setBasePath(const char* path);
  static StrPtr getBasePath();
  static StrPtr getLibPath();
  static StrPtr getConfPath();
  static StrPtr getBinPath();
  static StrPtr getPluginsPath();
  static StrPtr getExecutableBasePath();
  static StrPtr getRealExecutable();

  // ---- addresses ----
  static StrPtr makeAddress(const std::string& host, int port);
  static StrPtr makeAddress(const StrPtr& hosts, int port);
  static StrPtr getIp(const StrPtr& address);
  static bool isParent(const StrPtr& path, const StrPtr& parent);

  // ---- data sizes ----
  // Byte count of "64", "64k", "64KB", "1g", ... ; -1 (and a message on stderr) for a
  // rejected text or a count beyond the signed 64-bit range.
  static int64_t parseDataSizeString(std::string text);
  static StrPtr bytesToSized(int64_t n);
};

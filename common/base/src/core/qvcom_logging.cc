/*
 * Starts and stops the process's logging on top of spdlog, to rotating files or to the console.
 * One instance exists at a time and is shared by reference count: the first initWith builds and
 * starts it, later ones only count, and the shutDown that brings the count to zero stops and
 * deletes it. Starting swaps spdlog's default logger, and stopping puts the earlier one back. On
 * request, a start also installs a crash handler that writes a stack trace to stderr and to a
 * file, and the file variant can run a log cleaner.
 */
#include "core/qvcom_logging.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <list>

#include "core/qvcom_async_log.h"
#include "core/qvcom_console_logging.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// ---------------------------------------------------------------------------------------------
// Rotating log file written through a descriptor that never follows a planted link.

int openNewLogFile(const std::string& path) {
  // With O_CREAT and O_EXCL the open fails if anything, even a dangling link, already has this
  // name. On failure errno is left for the sink's constructor to report.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  // The same name again (a restart within the same second): append, but only to a plain file
  // of ours with no other names.
  fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat st;
  // Checked on the open descriptor and not on the path, so the answers belong to the very file
  // that will be written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    ::close(fd);
    // Set after close(), which may change errno itself.
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      // A signal that arrives before any byte is written only interrupts the call; the same bytes
      // are tried again. Short writes are continued from where they ended.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// "<dir>/<name>.LOG" with ".<index>" before ".LOG".
std::string rotatedName(const std::string& base, int index) {
  if (index == 0) return base;
  static const std::string kExt = ".LOG";
  // "/logs/app.LOG" with index 2 becomes "/logs/app.2.LOG", while a name without that ending, such
  // as "/logs/app.txt", becomes "/logs/app.txt.2".
  if (base.size() >= kExt.size() && base.compare(base.size() - kExt.size(), kExt.size(), kExt) == 0) {
    return base.substr(0, base.size() - kExt.size()) + "." + std::to_string(index) + kExt;
  }
  return base + "." + std::to_string(index);
}

// Log file that is renamed and begun anew when it grows too large. base_sink holds its mutex
// around sink_it_ and flush_, so fd_ and size_ need no lock of their own. The constructor throws
// if the file cannot be opened; QvcomFileLogging::start catches that and reports a failed start.
class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingLogSink(std::string path, uint64_t maxSize, int maxFiles)
      : path_(std::move(path)), maxSize_(maxSize), maxFiles_(maxFiles < 0 ? 0 : maxFiles) {
    fd_ = openNewLogFile(path_);
    if (fd_ < 0) {
      throw spdlog::spdlog_ex("Failed opening file " + path_ + " for writing", errno);
    }
    struct stat st;
    // A file reopened after a quick restart already has content, which counts towards the limit.
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  ~RotatingLogSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // With a limit of 100 and 90 bytes written, a message of 20 rotates first, since 110 > 100. An
    // empty file is never rotated, so a single message above the limit is written whole.
    if (size_ > 0 && size_ + formatted.size() > maxSize_) rotate_();
    if (fd_ >= 0 && writeAll(fd_, formatted.data(), formatted.size())) size_ += formatted.size();
  }
  // Nothing to do: each message goes straight to write(2) and no bytes are held back in this
  // class.
  void flush_() override {}

 private:
  void rotate_() {
    // Without backup files the log is emptied in place. The descriptor is in append mode, so the
    // next write lands at the new end, offset 0.
    if (maxFiles_ == 0) {
      if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0) size_ = 0;
      return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Runs from the highest index down so that each name is free or expendable before it is taken.
    // With maxFiles_ 3: 2 replaces 3, 1 becomes 2, then the current file becomes 1.
    for (int k = maxFiles_; k >= 2; --k) {
      std::string src = rotatedName(path_, k - 1);
      if (::access(src.c_str(), F_OK) == 0) (void)std::rename(src.c_str(), rotatedName(path_, k).c_str());
    }
    (void)std::rename(path_.c_str(), rotatedName(path_, 1).c_str());
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    // The old file still has its name if the rename failed. It is then deleted, because the
    // exclusive open cannot succeed while the name exists.
    if (fd_ < 0 && errno == EEXIST) {
      ::unlink(path_.c_str());
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    }
    size_ = 0;
  }

  std::string path_;
  uint64_t maxSize_;
  int maxFiles_;
  // Below zero while no file is open; sink_it_ then drops the message.
  int fd_ = -1;
  uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Log directory: private to the effective user, never a link.

bool makeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::string cur;
  size_t pos = 0;
  // Creates one level per round. For "/var/log/app" cur is "/var", then "/var/log", then the whole
  // path; the search from pos + 1 steps over the leading slash.
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    cur = dir.substr(0, next);
    pos = next;
    if (cur.empty() || cur == "/") continue;
    // EEXIST is accepted whatever the existing entry is; the stat after the loop checks that the
    // full path is a directory.
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string localTimeString(const char* fmt) {
  time_t now = ::time(nullptr);
  struct tm tmv;
  ::localtime_r(&now, &tmv);
  char buf[64];
  // strftime returns 0 if the text does not fit in buf, which gives an empty string.
  size_t n = std::strftime(buf, sizeof(buf), fmt, &tmv);
  return std::string(buf, n);
}

std::string orNull(const StrPtr& s) { return s ? *s : std::string("<null>"); }

// ---------------------------------------------------------------------------------------------
// Process-wide state, created on first use and never destroyed.

struct LoggingGlobals {
  // Owned here: initWith stores what the factory made, and shutDown or a failed start deletes it.
  QvcomLogging* instance = nullptr;
  // Number of successful initWith calls not yet matched by shutDown. It changes only under
  // initMtx; being atomic lets holdCount read it without the lock.
  std::atomic<int32_t> initRefCount{0};
  // While set, shutDown does not let the count fall below 1, so the instance stays until the
  // process ends.
  std::atomic<bool> enableSingleInstance{false};
  // Mirrors "an instance exists and is started", so readers never touch an instance being deleted.
  std::atomic<bool> ready{false};
  std::mutex initMtx;
};

LoggingGlobals& globals() {
  // Allocated and left alone on purpose: a static object would be destroyed during exit, while
  // loggingExitHandler or other threads may still need the mutex.
  static LoggingGlobals* g = new LoggingGlobals();
  return *g;
}

std::mutex& defaultLoggerMtx() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// Keeps recent default loggers alive after they are replaced. spdlog's free functions log through
// a raw pointer to the default logger, so another thread may still be using the old one.
std::list<std::shared_ptr<spdlog::logger>>* defaultLoggerHistoryHolder = nullptr;

// Pools whose workers were detached; never released.
std::deque<std::shared_ptr<qvcom::log::thread_pool>>& detachedPools() {
  static auto* d = new std::deque<std::shared_ptr<qvcom::log::thread_pool>>();
  return *d;
}

// ---------------------------------------------------------------------------------------------
// Crash handler. Everything it needs is prepared before a signal arrives; the handler itself only
// formats into fixed buffers and writes with write(2).

constexpr int kCrashSignals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV};
// Must match the number of entries in kCrashSignals; the arrays below share its index.
constexpr int kNumCrashSignals = 4;
struct sigaction gPrevActions[kNumCrashSignals];
// Filled at installation because strsignal is not safe to call inside a signal handler.
char gSignalDescriptions[kNumCrashSignals][64];
char gCoreFileName[4096];
std::atomic<bool> gCoreFileNameSet{false};
std::atomic<bool> gHandlerInstalled{false};
// Lets only the first crash write a report. A second thread that crashes, or a fault while
// reporting, goes straight to the chaining step.
std::atomic<bool> gInCrashHandler{false};

// Prints text and numbers from stack buffers with write(2) only. It neither allocates nor locks,
// so it can run when the heap is damaged or a lock is held by the crashed thread.
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}
  SafeWriter& str(const char* s) {
    if (s != nullptr) writeAll(fd_, s, ::strlen(s));
    return *this;
  }
  SafeWriter& dec(long v) {
    char buf[32];
    // Digits are filled in from the end of the buffer. For -42, '2' goes to index 30, '4' to 29
    // and '-' to 28, and printing starts there. The do loop makes 0 print as "0".
    int i = 31;
    buf[i] = '\0';
    bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
      buf[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (neg) buf[--i] = '-';
    return str(buf + i);
  }
  // "0x..." right-aligned in width characters.
  SafeWriter& hex(uintptr_t v, int width) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 0xf];
      v >>= 4;
    } while (v != 0);
    char buf[64];
    // Two more for "0x". For v = 0x1f and width 6, len is 4, so two blanks precede "0x1f". A width
    // must stay below 64 to fit in buf.
    int len = n + 2;
    int pad = width > len ? width - len : 0;
    int p = 0;
    for (int i = 0; i < pad; ++i) buf[p++] = ' ';
    buf[p++] = '0';
    buf[p++] = 'x';
    while (n > 0) buf[p++] = digits[--n];
    buf[p] = '\0';
    return str(buf);
  }

 private:
  int fd_;
};

// Gives the index shared by the signal arrays, or -1 for a signal that is not handled here.
int crashSignalIndex(int sig) {
  for (int i = 0; i < kNumCrashSignals; ++i) {
    if (kCrashSignals[i] == sig) return i;
  }
  return -1;
}

void writeCrashReport(int fd, int sig, int idx, void* const* frames, int nframes) {
  SafeWriter w(fd);
  w.str("Error: signal ").dec(sig).str(" ").str(idx >= 0 ? gSignalDescriptions[idx] : "").str(", PID ");
  w.dec(static_cast<long>(::getpid())).str(", TID ").hex(static_cast<uintptr_t>(::pthread_self()), 0).str("\n");
  w.str("Stacktrace with Glog: \n");
  // The innermost frames are the handler's own.
  int first = 3;
  // At most 32 frames are printed. With three frames or fewer the loop does not run.
  int last = nframes < first + 32 ? nframes : first + 32;
  for (int i = first; i < last; ++i) {
    w.str("    @ ").hex(reinterpret_cast<uintptr_t>(frames[i]), 18).str("  ");
    // A frame holds the return address, which is the instruction after the call. One byte less
    // falls inside the call, so the right function is named even when the call is its last
    // instruction.
    void* pc = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(frames[i]) - 1);
    ::backtrace_symbols_fd(&pc, 1, fd);
  }
  w.str("\n\n");
}

// Reports once per process to stderr and to the prepared file, then passes the signal on. The
// report comes first because the earlier handler or the default action may not return.
void crashHandler(int sig, siginfo_t* info, void* ucontext) {
  int idx = crashSignalIndex(sig);
  if (!gInCrashHandler.exchange(true)) {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    writeCrashReport(STDERR_FILENO, sig, idx, frames, n);
    char fallback[64];
    const char* path = gCoreFileName;
    // False if no name was prepared or one is just being copied; the name is then built here by
    // hand, without library formatting.
    if (!gCoreFileNameSet.load()) {
      // "./minicore_<pid>"
      const char* prefix = "./minicore_";
      size_t p = ::strlen(prefix);
      ::memcpy(fallback, prefix, p);
      char digits[24];
      int nd = 0;
      long pid = static_cast<long>(::getpid());
      do {
        // Digits come out last first: pid 123 is stored as '3', '2', '1' and copied back in
        // reverse.
        digits[nd++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
      } while (pid != 0);
      while (nd > 0) fallback[p++] = digits[--nd];
      fallback[p] = '\0';
      path = fallback;
    }
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeCrashReport(fd, sig, idx, frames, n);
      ::close(fd);
    }
  }
  // Chain to the handler that was there before ours, or end as the signal would have ended us.
  if (idx >= 0) {
    const struct sigaction& prev = gPrevActions[idx];
    // SA_SIGINFO tells which of the two handler members is valid, as they may share storage: the
    // form with three arguments or the one with only the signal number.
    if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
      prev.sa_sigaction(sig, info, ucontext);
      return;
    }
    if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
      prev.sa_handler(sig);
      return;
    }
  }
  // A previous SIG_DFL or SIG_IGN ends up here. The signal is blocked while its handler runs, so
  // the raised one stays pending and the default action strikes when this function returns.
  struct sigaction dfl;
  ::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void setCrashCoreFileName(const std::string& name) {
  // The name must fit with its terminating zero, so 4095 characters at most. A longer one is
  // ignored and the earlier name, if there is one, stays.
  if (name.size() >= sizeof(gCoreFileName)) return;
  // Cleared during the copy so that a crash at this moment uses the fallback name and not a
  // half-written one.
  gCoreFileNameSet.store(false);
  ::memcpy(gCoreFileName, name.c_str(), name.size() + 1);
  gCoreFileNameSet.store(true);
}

void registerExitHandlerOnce() {
  // atexit would otherwise add one more entry at each start of the file variant.
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(loggingExitHandler); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QvcomLoggingConf::QvcomLoggingConf(StrPtr dir, StrPtr program, int32_t level, int32_t verbose, bool syncFlush,
                                   bool minicore, bool cleaner, StrPtr version, StrPtr gitRevision)
    : QvcomLoggingConf(std::move(dir), std::move(program), level, verbose, syncFlush, minicore, cleaner,
                       std::move(version), std::move(gitRevision), std::make_shared<std::string>(kDefaultPattern)) {}

QvcomLoggingConf::QvcomLoggingConf(StrPtr dir, StrPtr program, int32_t level, int32_t verbose, bool syncFlush,
                                   bool minicore, bool cleaner, StrPtr version, StrPtr gitRevision, StrPtr pattern)
    : dir_(std::move(dir)),
      program_(std::move(program)),
      level_(level),
      verbose_(verbose),
      syncFlush_(syncFlush),
      minicore_(minicore),
      cleaner_(cleaner),
      version_(std::move(version)),
      gitRevision_(std::move(gitRevision)),
      pattern_(std::move(pattern)) {}

void setDefaultLogger(std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard<std::mutex> lk(defaultLoggerMtx());
  if (defaultLoggerHistoryHolder == nullptr) {
    defaultLoggerHistoryHolder = new std::list<std::shared_ptr<spdlog::logger>>();
  }
  defaultLoggerHistoryHolder->push_back(logger);
  // Holds the last 20; the 21st pushes out the oldest.
  if (defaultLoggerHistoryHolder->size() > 20) defaultLoggerHistoryHolder->pop_front();
  spdlog::set_default_logger(std::move(logger));
}

void loggingExitHandler() {
  // exit() may come from a thread that is inside a start or stop: do not wait for it.
  std::unique_lock<std::mutex> lk(globals().initMtx, std::try_to_lock);
  if (!lk.owns_lock()) return;
  // Only shuts logging down, without deleting the instance or changing the count.
  if (globals().instance != nullptr) globals().instance->logShutdown();
}

QvcomLogging::~QvcomLogging() = default;

// Each call that returns true must be matched by one shutDown; a failed call must not be. If
// logging is already held, conf and factory are ignored. The lock is kept through the start, so a
// second caller waits until the first has finished.
bool QvcomLogging::initWith(QvcomLoggingConf conf, const Factory& factory) {
  LoggingGlobals& g = globals();
  std::lock_guard<std::mutex> lk(g.initMtx);
  if (g.initRefCount.fetch_add(1) != 0) return true;
  QvcomLogging* inst = factory ? factory() : nullptr;
  g.instance = inst;
  bool ok = inst != nullptr && inst->logInit(conf);
  if (!ok) {
    // A failed start holds nothing: the caller will not release it.
    g.initRefCount.fetch_sub(1);
    // logInit may have set this before it failed; left on, it would keep a later instance from
    // being released.
    g.enableSingleInstance.store(false);
    if (inst != nullptr) inst->logShutdown();
    g.instance = nullptr;
    delete inst;
  }
  g.ready.store(ok && inst->isLogInited());
  return ok;
}

void QvcomLogging::shutDown() {
  LoggingGlobals& g = globals();
  std::lock_guard<std::mutex> lk(g.initMtx);
  // In single-instance mode a count of 3 can fall to 2 and then 1, where it stays. Without it,
  // surplus calls at 0 return here and the count cannot go negative.
  int32_t floor = g.enableSingleInstance.load() ? 1 : 0;
  if (g.initRefCount.load() <= floor) return;
  if (g.initRefCount.fetch_sub(1) - 1 == 0) {
    // Cleared before the deletion so that isLoggingReady already says no while the instance is
    // taken down.
    g.ready.store(false);
    QvcomLogging* inst = g.instance;
    g.instance = nullptr;
    if (inst != nullptr) {
      inst->logShutdown();
      delete inst;
    }
  }
}

bool QvcomLogging::isLoggingReady() { return globals().ready.load(); }

// The pointer is borrowed and ends with the last shutDown. It is null before the first start.
QvcomLogging* QvcomLogging::getInstance() { return globals().instance; }

int32_t QvcomLogging::holdCount() { return globals().initRefCount.load(); }

void QvcomLogging::logShutdown() {
  bool shut = Vev2GlogLogMessage::isRegistryShutdown();
  // Done before the queue is drained, so that new messages go to the previous logger and not to
  // the one being stopped.
  if (prevDefaultLogger_ && !shut) setDefaultLogger(prevDefaultLogger_);
  if (logger_) {
    auto pool = qvcom::log::current_pool();
    auto asyncLogger = std::dynamic_pointer_cast<qvcom::log::async_logger>(logger_);
    if (pool && asyncLogger) {
      pool->flushLogAndTerminateTp(asyncLogger);
      // A pool without workers must not be handed to the next logger.
      std::lock_guard<std::recursive_mutex> lk(qvcom::log::pool_mutex());
      // Another start may have set its own pool in the meantime; that one is left in place.
      if (qvcom::log::current_pool() == pool) qvcom::log::set_current_pool(nullptr);
    }
    logger_->flush();
    logger_.reset();
  }
  // This empties spdlog's registry and clears its default logger too, which is why the previous
  // one is set a second time below.
  spdlog::drop_all();
  if (prevDefaultLogger_ && !shut) {
    setDefaultLogger(prevDefaultLogger_);
    prevDefaultLogger_.reset();
  }
}

void QvcomLogging::detach() {
  auto pool = qvcom::log::current_pool();
  if (!pool) return;
  {
    std::lock_guard<std::recursive_mutex> lk(qvcom::log::pool_mutex());
    // Stored before detaching, because detached workers may go on using the pool after its other
    // owners have let go.
    detachedPools().push_back(pool);
  }
  pool->detach();
}

void QvcomLogging::installSignalHandler() {
  // The flag is set before the Java check, so after one refusal later calls return here as well.
  if (gHandlerInstalled.exchange(true)) return;
  // A Java VM uses these signals itself (SIGSEGV for null checks); stay out of its way.
  if (::dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs") != nullptr) {
    LOG(WARNING) << "crash handler not installed inside a Java VM";
    return;
  }
  // Load the unwinder now: the first backtrace() may allocate.
  void* warm[4];
  (void)::backtrace(warm, 4);
  for (int i = 0; i < kNumCrashSignals; ++i) {
    const char* desc = ::strsignal(kCrashSignals[i]);
    std::snprintf(gSignalDescriptions[i], sizeof(gSignalDescriptions[i]), "%s", desc ? desc : "");
    struct sigaction sa;
    ::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = crashHandler;
    // SA_ONSTACK runs the handler on the thread's alternate stack if it has set one up, which is
    // needed to report a stack overflow.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(kCrashSignals[i], &sa, &gPrevActions[i]);
  }
}

// Gives each signal back to the handler found at installation. The flag stays set in either case,
// so no later installSignalHandler call has an effect.
void QvcomLogging::releaseSignalHandler() {
  // Never installed: mark it so that it is not installed later.
  if (!gHandlerInstalled.exchange(true)) return;
  for (int i = 0; i < kNumCrashSignals; ++i) {
    struct sigaction current;
    // With a null new action the call only reads the current one.
    if (::sigaction(kCrashSignals[i], nullptr, &current) != 0) continue;
    // Only a handler that is still ours is given back; one installed after it (a virtual
    // machine's) stays.
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == crashHandler) {
      ::sigaction(kCrashSignals[i], &gPrevActions[i], nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// File variant.

bool QvcomFileLogging::logInit(QvcomLoggingConf conf) {
  if (inited_) return true;
  // Set before start so that the mode is in place as soon as the instance is up; initWith resets
  // it on failure.
  globals().enableSingleInstance.store(conf.isSingleInstance());
  bool ok = start(conf);
  inited_ = true;
  return ok;
}

bool QvcomFileLogging::start(const QvcomLoggingConf& conf) {
  // Saved before anything changes, since both a failed start and logShutdown go back to it.
  prevDefaultLogger_ = spdlog::default_logger();
  bool ok = false;
  try {
    ok = startSteps(conf);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    ok = false;
  }
  if (!ok) {
    setDefaultLogger(prevDefaultLogger_);
    // A failed start also silences spdlog; messages are not sent to the earlier logger instead.
    spdlog::set_level(spdlog::level::off);
  }
  return ok;
}

bool QvcomFileLogging::startSteps(const QvcomLoggingConf& conf) {
  std::string dir = conf.getDir() ? *conf.getDir() : std::string();
  std::string program = conf.getProgram() ? *conf.getProgram() : std::string();
  const bool defaultDir = dir == kDefaultLogDir;
  // Gives each user a default directory of their own: user id 1000 gets the suffix "-1000".
  if (defaultDir) dir += "-" + std::to_string(::geteuid());
  logDir_ = std::make_shared<std::string>(dir);

  if (!makeDirs(dir)) {
    std::cerr << "WARN: failed to create configured log path " << dir << std::endl;
    return false;
  }
  std::string pid = std::to_string(::getpid());
  // Used for both the log and the crash file, so the two can be matched by name.
  std::string time = localTimeString("%Y%m%d-%H%M%S");
  std::string fileName = program + "-" + time + "-" + pid + ".LOG";
  logName_ = std::make_shared<std::string>(dir + "/" + fileName);

  // The default directory sits in /tmp, where anyone may plant it: it must be the directory
  // itself, not a link to it, and ours. A configured directory is used as given.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (defaultDir ? O_NOFOLLOW : 0));
  struct stat dst;
  // Both the owner and the type come from the opened directory, so a swap of the path after the
  // open does not change what was checked.
  bool statOk = dfd >= 0 && ::fstat(dfd, &dst) == 0;
  if (dfd >= 0) ::close(dfd);
  if (defaultDir && statOk && dst.st_uid != ::geteuid()) {
    std::cerr << "WARN: log dir " << dir << " is not owned by the current user." << std::endl;
    return false;
  }
  if (!statOk || ::access(dir.c_str(), W_OK) != 0) {
    std::cerr << "WARN: log dir " << dir << " is not writable." << std::endl;
    return false;
  }

  // Fixed name that leads to the newest log. The target is a bare file name, so the link still
  // works if the directory is moved. A failure here is ignored, because logging does not depend on
  // the link.
  std::string linkPath = dir + "/" + program + ".LOG";
  ::unlink(linkPath.c_str());
  (void)::symlink(fileName.c_str(), linkPath.c_str());

  auto pool = std::make_shared<qvcom::log::thread_pool>(10000, 1);
  if (conf.isOptimizeQueue()) pool->optimize_queue();
  qvcom::log::set_current_pool(pool);

  uint64_t maxSize = conf.getMaxFileSize();
  if (conf.isSyncFlush()) {
    // A size of 0 in the configuration selects the default of the chosen mode.
    if (maxSize == 0) maxSize = QvcomLoggingConf::kSyncMaxFileSize;
    auto sink = std::make_shared<RotatingLogSink>(*logName_, maxSize, conf.getMaxFiles());
    // A plain spdlog logger calls the sink on the logging thread, so the write has been attempted
    // when the log call returns.
    logger_ = std::make_shared<spdlog::logger>("file_logger", sink);
    logger_->flush_on(spdlog::level::debug);
  } else {
    if (maxSize == 0) maxSize = QvcomLoggingConf::kAsyncMaxFileSize;
    auto sink = std::make_shared<RotatingLogSink>(*logName_, maxSize, conf.getMaxFiles());
    logger_ = std::make_shared<qvcom::log::async_logger>("file_logger", sink, pool,
                                                         qvcom::log::async_overflow_policy::block);
  }
  // Has to come before set_pattern, which reaches only registered loggers; becoming the default
  // registers this one.
  setDefaultLogger(logger_);
  std::string pattern = conf.getPattern() ? *conf.getPattern() : QvcomLoggingConf::kDefaultPattern;
  spdlog::set_pattern(pattern, spdlog::pattern_time_type::local);

  // Levels 0 and 1 log from warn up, 2 and above from info up. A verbose value above 0 overrides
  // both with debug.
  logger_->set_level(conf.getLevel() <= 1 ? spdlog::level::warn : spdlog::level::info);
  if (conf.getVerbose() > 0) {
    FLAGS_v.store(conf.getVerbose());
    logger_->set_level(spdlog::level::debug);
  }

  coreFileName_ = std::make_shared<std::string>(dir + "/core-" + program + "-" + time + "-" + pid + ".core");
  if (conf.isMinicore()) {
    // Set before the handler goes in, so the first crash it catches already has its file name.
    setCrashCoreFileName(*coreFileName_);
    installSignalHandler();
    registerExitHandlerOnce();
  }

  LOG(INFO) << "Version " << orNull(conf.getVersion());
  LOG(INFO) << "Git Revision " << orNull(conf.getGitRevision());
  LOG(INFO) << "The pid=" << pid;
  LOG(INFO) << (conf.isSyncFlush() ? "Sync flush log is ON" : "Sync flush log is OFF");
  VLOG(1) << "VLOG is enabled.";

  if (conf.isCleaner()) {
    cleaner_ = new QvcomLogCleaner(dir, program, conf.getCleanerOptions());
    // Told before the thread starts, so that the first scan already spares the current log. The
    // name stays right after a rotation, because the sink goes on writing under the same path.
    cleaner_->setLiveLog(*logName_);
    cleaner_->start();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Console variant.

bool QvcomConsoleLogging::logInit(QvcomLoggingConf conf) {
  // A second call changes nothing, even with another configuration.
  if (inited_) return true;
  auto sink = std::make_shared<qvcom::log::console_sink>();
  std::shared_ptr<spdlog::logger> logger;
  if (conf.isSyncFlush()) {
    logger = std::make_shared<spdlog::logger>("console_logger", sink);
    logger->flush_on(spdlog::level::debug);
  } else {
    // Held across the check and the set, so that two starts cannot each create a pool.
    std::lock_guard<std::recursive_mutex> lk(qvcom::log::pool_mutex());
    auto pool = qvcom::log::current_pool();
    if (!pool) {
      pool = std::make_shared<qvcom::log::thread_pool>(8192, 1);
      qvcom::log::set_current_pool(pool);
    }
    logger = std::make_shared<qvcom::log::async_logger>("console_logger", sink, pool,
                                                        qvcom::log::async_overflow_policy::block);
  }
  // This is the new console logger itself, not an earlier one, so QvcomLogging::logShutdown makes
  // it the default again after clearing the registry.
  prevDefaultLogger_ = logger;
  std::string pattern = conf.getPattern() ? *conf.getPattern() : QvcomLoggingConf::kDefaultPattern;
  // Set on this logger alone, unlike the file variant, so other registered loggers keep their
  // patterns.
  logger->set_pattern(pattern, spdlog::pattern_time_type::local);
  // Here the number is spdlog's own level, unlike in the file variant: 0 is trace, 2 is info, 3 is
  // warn and 6 is off. It must lie within 0 to 6.
  logger->set_level(static_cast<spdlog::level::level_enum>(conf.getLevel()));
  if (conf.getVerbose() > 0) {
    FLAGS_v.store(conf.getVerbose());
    logger->set_level(spdlog::level::debug);
  }
  std::string dir = conf.getDir() ? *conf.getDir() : std::string();
  std::string program = conf.getProgram() ? *conf.getProgram() : std::string();
  std::string time = localTimeString("%Y%m%d-%H%M%S");
  coreFileName_ = std::make_shared<std::string>(dir + "/core-" + program + "-" + time + "-" +
                                                std::to_string(::getpid()) + ".core");
  if (conf.isMinicore()) {
    setCrashCoreFileName(*coreFileName_);
    installSignalHandler();
  }
  setDefaultLogger(logger);
  inited_ = true;
  LOG(INFO) << "Version " << orNull(conf.getVersion());
  LOG(INFO) << "Git Revision " << orNull(conf.getGitRevision());
  LOG(INFO) << "The pid=" << ::getpid();
  LOG(INFO) << (conf.isSyncFlush() ? "Sync flush log is ON" : "Sync flush log is OFF");
  VLOG(1) << "VLOG is enabled.";
  return true;
}

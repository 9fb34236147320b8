/*
 * Formats log lines and writes them synchronously, either to a list of backends or to the standard
 * streams. SyncLogger is the process-wide entry point and takes the static mutex _m before it
 * touches impl_; SyncLoggerImpl does the formatting and routing and has no locking of its own. A
 * LogBackend borrows a stream, while a FileLogBackend builds and closes its own. A line must pass
 * the logger's minimum severity and then that of each backend.
 */
#include "core/qvcom_fallback_logger.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <iostream>

namespace {

const char* baseName(const char* file) {
  if (file == nullptr) return "";
  // "/a/b.cc" gives "b.cc"; a name without a slash is returned whole.
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

char severityLetter(int32_t severity) {
  switch (severity) {
    case 0:
      return 'I';
    case 1:
      return 'W';
    case 2:
      return 'E';
    case 3:
      return 'F';
    default:
      // Out-of-range values take the nearest end: below 0 reads as I, above 3 as F.
      return severity < 0 ? 'I' : 'F';
  }
}

// The fallback file lies at a predictable name under /tmp: never follow a link, and take the file
// only when it is a plain file of ours with no other names.
int openPrivateFile(const std::string& path) {
  // O_TRUNC is left out on purpose: the file may only be emptied once the checks below have
  // passed. Mode 0600 affects a newly created file only, which is why an existing one also gets
  // fchmod.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // The checks use the descriptor, so they describe the file that was opened even if the name has
  // since changed. The order matters: || stops at the first failure, so the mode and contents of a
  // refused file stay untouched.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
      ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

LogBackend::LogBackend(std::ostream* stream, int32_t minSeverity, bool flushEachLine)
    : stream_(stream), minSeverity_(minSeverity), flushEachLine_(flushEachLine) {}

void LogBackend::flush() {
  if (stream_ != nullptr) stream_->flush();
}

// The stream is borrowed and not deleted. Unless stream_ is null, it must still exist at this
// point.
LogBackend::~LogBackend() {
  if (stream_ != nullptr) stream_->flush();
}

FileLogBackend::FileLogBackend(const std::string& path, bool append, int32_t minSeverity, bool flushEachLine)
    : FileLogBackend(path,
                     ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600),
                     minSeverity, flushEachLine) {}

// Takes over fd, which the file buffer closes later. With a negative fd the backend still gets a
// stream, but one marked bad, so writes to it do nothing and isOpen() returns false.
FileLogBackend::FileLogBackend(const std::string& path, int fd, int32_t minSeverity, bool flushEachLine)
    : LogBackend(nullptr, minSeverity, flushEachLine), path_(std::make_shared<std::string>(path)) {
  if (fd >= 0) {
    buf_ = std::make_shared<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
    file_ = std::make_shared<std::ostream>(buf_.get());
  } else {
    file_ = std::make_shared<std::ostream>(nullptr);
    file_->setstate(std::ios::badbit);
  }
  stream_ = file_.get();
}

bool FileLogBackend::isOpen() const {
  auto* fb = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(buf_.get());
  return fb != nullptr && fb->is_open();
}

void FileLogBackend::flush() {
  if (file_) file_->flush();
}

// The base destructor runs next and would flush through stream_ after file_ may be gone, so the
// pointer is cleared here.
FileLogBackend::~FileLogBackend() {
  if (file_) file_->flush();
  if (auto* fb = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(buf_.get())) fb->close();
  stream_ = nullptr;
}

// ---------------------------------------------------------------------------------------------

void SyncLoggerImpl::init(int32_t minSeverity, bool alwaysFlush) {
  minSeverity_ = minSeverity;
  alwaysFlush_ = alwaysFlush;
}

std::string SyncLoggerImpl::formatLine(const char* file, int32_t line, int32_t severity, const char* message,
                                       time_t t) {
  struct tm tmv;
  ::localtime_r(&t, &tmv);
  char head[64];
  std::snprintf(head, sizeof(head), "%c%02d/%02d %02d:%02d:%02d  ", severityLetter(severity), tmv.tm_mon + 1,
                tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  std::string out(head);
  out += baseName(file);
  out += ":";
  out += std::to_string(line);
  out += " ";
  out += message != nullptr ? message : "<null>";
  out += "\n";
  return out;
}

void SyncLoggerImpl::log(const char* file, int32_t line, int32_t severity, const char* message) {
  if (severity < minSeverity_) return;
  std::string text = formatLine(file, line, severity, message, ::time(nullptr));
  // With this flag set there is no fall back to the console: if no backend accepts the line, it is
  // dropped.
  if (writeToBackends_) {
    for (auto& b : backends_) {
      if (b->minSeverity() > severity || b->stream() == nullptr) continue;
      b->stream()->write(text.data(), static_cast<std::streamsize>(text.size()));
      if (alwaysFlush_ || b->flushEachLine()) b->flush();
    }
    return;
  }
  std::ostream& os = severity > 0 ? std::cerr : std::cout;
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  os.flush();
}

void SyncLoggerImpl::flushAll() {
  for (auto& b : backends_) b->flush();
}

void SyncLoggerImpl::clearBackends() {
  if (backends_.empty()) return;
  // Callers may still hold pointers to these backends, so dropping the list need not destroy them;
  // the explicit flush gets their lines out now.
  flushAll();
  backends_.clear();
}

// ---------------------------------------------------------------------------------------------

std::mutex SyncLogger::_m;

SyncLogger* SyncLogger::getInstance() {
  // The instance is not deleted, so it stays usable while other static objects are destroyed. Its
  // backends are therefore not flushed by a destructor at exit; shutDown() does that.
  static SyncLogger* instance = new SyncLogger();
  return instance;
}

void SyncLogger::log(const char* file, int32_t line, int32_t severity, const char* message) {
  std::lock_guard<std::mutex> lk(_m);
  impl_->log(file, line, severity, message);
}

void SyncLogger::log(const char* file, int32_t line, int32_t severity, const std::string& message) {
  // The overload called here takes _m. Locking here as well would deadlock, since the mutex is not
  // recursive.
  log(file, line, severity, message.c_str());
}

// The name becomes part of a file name under /tmp, so anything that could lead to another
// directory is refused.
bool SyncLogger::isValidName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

std::string SyncLogger::fallbackLogPath(const std::string& name) {
  // User id 1000 and name "app" give "/tmp/qvo_safelog_1000_app_info.log"; the id keeps different
  // users' files apart.
  return "/tmp/qvo_safelog_" + std::to_string(::geteuid()) + "_" + name + "_info.log";
}

void SyncLogger::initWith(const char* file, int32_t line, const std::shared_ptr<std::string>& name,
                          bool logInFile) {
  SyncLogger* self = getInstance();
  std::lock_guard<std::mutex> lk(_m);
  // The first call wins. inited_ is set below even when the file was refused, so a later call does
  // not try again.
  if (self->inited_) return;
  self->impl_->init(0, true);
  self->impl_->setLogInFile(false);
  if (logInFile) {
    std::string n = name ? *name : std::string();
    int fd = isValidName(n) ? openPrivateFile(fallbackLogPath(n)) : -1;
    if (fd >= 0) {
      std::string path = fallbackLogPath(n);
      self->impl_->addBackend(std::make_shared<FileLogBackend>(path, fd, 0, true));
      self->impl_->setLogInFile(true);
      // Logs through impl_ because _m is already held and SyncLogger::log() would lock it again.
      self->impl_->log(file, line, 0, (path + " initialized.\n").c_str());
    } else {
      self->impl_->log(file, line, 1, ("fallback log file not used for name \"" + n + "\"").c_str());
    }
  }
  self->inited_ = true;
}

// Empties an existing file and adds a backend to those already present. inited_ is left alone, so
// a later initWith() can still reset the severity and flush settings.
void SyncLogger::init(const std::string& path, int32_t minSeverity, bool alwaysFlush) {
  std::lock_guard<std::mutex> lk(_m);
  impl_->init(minSeverity, alwaysFlush);
  impl_->addBackend(std::make_shared<FileLogBackend>(path, false, minSeverity, alwaysFlush));
}

void SyncLogger::initWithFilePath(const std::string& path, int32_t minSeverity, bool alwaysFlush) {
  getInstance()->init(path, minSeverity, alwaysFlush);
}

// Both backends take severities from 1 up, so with backend output on, a warning goes to out and
// err while an info line goes to out only. Both streams must outlive their backends.
void SyncLogger::initWithIOStream(std::ostream* out, std::ostream* err, bool alwaysFlush) {
  SyncLogger* self = getInstance();
  std::lock_guard<std::mutex> lk(_m);
  self->impl_->init(0, alwaysFlush);
  self->impl_->addBackend(std::make_shared<LogBackend>(out, 0, alwaysFlush));
  self->impl_->addBackend(std::make_shared<LogBackend>(err, 1, alwaysFlush));
}

std::shared_ptr<LogBackend> SyncLogger::addOutputStream(std::ostream* stream, int32_t minSeverity,
                                                        bool flushEachLine) {
  std::lock_guard<std::mutex> lk(_m);
  auto b = std::make_shared<LogBackend>(stream, minSeverity, flushEachLine);
  impl_->addBackend(b);
  return b;
}

// A failed open still adds a backend and returns it; isOpen() on the result tells.
std::shared_ptr<FileLogBackend> SyncLogger::addLogFileOutputStream(const std::string& path, bool append,
                                                                   int32_t minSeverity, bool flushEachLine) {
  std::lock_guard<std::mutex> lk(_m);
  auto b = std::make_shared<FileLogBackend>(path, append, minSeverity, flushEachLine);
  impl_->addBackend(b);
  return b;
}

void SyncLogger::flushAllStreams() {
  std::lock_guard<std::mutex> lk(_m);
  impl_->flushAll();
}

// Only the backend list is cleared. If backend output was on it stays on, and lines are dropped
// until a new backend is added.
void SyncLogger::stop() {
  std::lock_guard<std::mutex> lk(_m);
  impl_->clearBackends();
}

void SyncLogger::shutDown() { getInstance()->stop(); }

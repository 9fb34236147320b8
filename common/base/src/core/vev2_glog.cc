#include "core/vev2_glog.h"

#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace fLI {
std::atomic<int32_t> FLAGS_v{0};
}

const int glog2spdLevel[google::NUM_SEVERITIES] = {
    spdlog::level::info, spdlog::level::warn,  spdlog::level::err,
    spdlog::level::critical, spdlog::level::debug, spdlog::level::trace,
};

namespace {

constexpr std::size_t kLogBufferSize = 8000;

std::atomic<bool> logMessageExitFlag{false};
std::atomic<bool> exitHookRegistered{false};
std::atomic<bool> registryShutdown{false};

}  // namespace

// Stream buffer over a fixed array. The put area leaves room for a terminating NUL; characters
// beyond it are dropped while reporting success, so the stream never fails because of length.
class LogStreamBuf : public std::streambuf {
 public:
  LogStreamBuf(char* buf, std::size_t len) : start_(buf), len_(len) { reset(); }
  void reset() { setp(start_, start_ + len_ - 2); }
  char* start() const { return start_; }
  char* current() const { return pptr(); }

 protected:
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }

 private:
  char* start_;
  std::size_t len_;
};

class LogStream : public std::ostream {
 public:
  LogStream() : std::ostream(nullptr), streambuf_(buffer_, kLogBufferSize), self_(this) {
    rdbuf(&streambuf_);
    alive_ = true;
  }
  // Set while a record of this thread is being written into the stream.
  bool inUse() const { return inUse_; }
  void setInUse(bool v) { inUse_ = v; }
  ~LogStream() override { alive_ = false; }
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  void resetForRecord() {
    clear();
    streambuf_.reset();
    ctr_ = 0;
    self_ = this;
  }

  // Text of the record: the buffer up to the first NUL.
  const char* terminate() {
    *streambuf_.current() = '\0';
    return streambuf_.start();
  }

 private:
  char buffer_[kLogBufferSize];
  LogStreamBuf streambuf_;
  int32_t ctr_ = 0;
  LogStream* self_;
  bool alive_ = false;
  bool inUse_ = false;
};

namespace {

// The thread's stream; destroyed at thread exit. After that the record uses a private one.
struct ThreadStreamHolder {
  LogStream* stream = nullptr;
  ~ThreadStreamHolder() {
    delete stream;
    stream = nullptr;
    destroyed = true;
  }
  static thread_local bool destroyed;
};
thread_local bool ThreadStreamHolder::destroyed = false;
thread_local ThreadStreamHolder threadStream;

const char* baseName(const char* file) {
  if (file == nullptr) return "";
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

}  // namespace

void logMessageExitHook() { logMessageExitFlag.store(true, std::memory_order_relaxed); }

void registerLogMessageExitHook() {
  if (exitHookRegistered.exchange(true)) return;
  // The back end's registry must exist before the hook is registered, so that the hook runs
  // before the registry is destroyed at exit.
  (void)spdlog::default_logger_raw();
  std::atexit(logMessageExitHook);
}

Vev2GlogLogMessage::Vev2GlogLogMessage(const char* file, int32_t line, int32_t severity)
    : file_(file), line_(line), severity_(severity) {
  if (!exitHookRegistered.load(std::memory_order_relaxed)) registerLogMessageExitHook();
}

LogStream* Vev2GlogLogMessage::logStream() {
  if (ThreadStreamHolder::destroyed) return nullptr;
  if (threadStream.stream == nullptr) threadStream.stream = new LogStream();
  return threadStream.stream;
}

// A record made while another of the same thread is still being written (a logging statement in
// the operands of another) writes into a private stream, so the outer record keeps its text.
std::ostream& Vev2GlogLogMessage::stream() {
  LogStream* s = nullptr;
  if (!stream_) {
    s = logStream();
    if (s != nullptr && !s->inUse()) {
      s->setInUse(true);
    } else {
      stream_ = std::make_unique<LogStream>();
    }
  }
  if (stream_) s = stream_.get();
  s->resetForRecord();
  return *s;
}

Vev2GlogLogMessage::~Vev2GlogLogMessage() {
  LogStream* s = stream_.get();
  if (s == nullptr) {
    s = logStream();
    // Without a stream of its own the record holds the thread's stream, taken by stream().
    if (s == nullptr || !s->inUse()) return;
  }
  struct Release {
    LogStream* s;
    bool shared;
    ~Release() {
      if (shared) s->setInUse(false);
    }
  } release{s, !stream_};
  if (logMessageExitFlag.load(std::memory_order_relaxed)) return;
  const char* text = s->terminate();
  // A reference, not the raw pointer: another thread may replace the default logger and free
  // the old one while this record is written.
  std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
  if (logger == nullptr || registryShutdown.load(std::memory_order_acquire)) return;
  int32_t sev = (severity_ >= 0 && severity_ < google::NUM_SEVERITIES) ? severity_ : google::GLOG_INFO;
  auto level = static_cast<spdlog::level::level_enum>(glog2spdLevel[sev]);
  if (!logger->should_log(level) && !logger->should_backtrace()) return;
  logger->log(spdlog::source_loc{baseName(file_), line_, ""}, level,
              spdlog::string_view_t(text, std::strlen(text)));
}

void Vev2GlogLogMessage::setRegistryShutdown(bool shutdown) {
  registryShutdown.store(shutdown, std::memory_order_release);
}

bool Vev2GlogLogMessage::isRegistryShutdown() { return registryShutdown.load(std::memory_order_acquire); }

bool Vev2GlogLogMessage::isExiting() { return logMessageExitFlag.load(std::memory_order_relaxed); }

void Vev2GlogRawLogging(const char* file, int32_t line, int32_t severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int len = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (len < 0) {
    va_end(args);
    return;
  }
  std::vector<char> buf(static_cast<std::size_t>(len) + 1, '\0');
  int written = std::vsnprintf(buf.data(), buf.size(), format, args);
  va_end(args);
  if (written < 0) return;
  std::string text(buf.data(), static_cast<std::size_t>(len));
  Vev2GlogLogMessage(file, line, severity).stream() << text;
}

namespace google {

namespace {
void writeCharValue(std::ostream* os, int value, bool printable, char c, const char* kind) {
  if (printable) {
    (*os) << "'" << c << "'";
  } else {
    (*os) << kind << " value " << value;
  }
}
}  // namespace

template <>
void MakeCheckOpValueString(std::ostream* os, const char& v) {
  writeCharValue(os, static_cast<int>(v), v >= 32 && v <= 126, v, "char");
}
template <>
void MakeCheckOpValueString(std::ostream* os, const signed char& v) {
  writeCharValue(os, static_cast<int>(v), v >= 32 && v <= 126, static_cast<char>(v), "signed char");
}
template <>
void MakeCheckOpValueString(std::ostream* os, const unsigned char& v) {
  writeCharValue(os, static_cast<int>(v), v >= 32 && v <= 126, static_cast<char>(v), "unsigned char");
}

namespace base {

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* exprtext)
    : stream_(std::make_unique<std::ostringstream>()) {
  (*stream_) << exprtext << " (";
}

CheckOpMessageBuilder::~CheckOpMessageBuilder() = default;

std::ostream* CheckOpMessageBuilder::ForVar1() { return stream_.get(); }

std::ostream* CheckOpMessageBuilder::ForVar2() {
  (*stream_) << " vs. ";
  return stream_.get();
}

std::string* CheckOpMessageBuilder::NewString() {
  (*stream_) << ")";
  return new std::string(static_cast<std::ostringstream*>(stream_.get())->str());
}

}  // namespace base
}  // namespace google

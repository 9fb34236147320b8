// glog-style logging facade over the process's default spdlog logger.
//
//   LOG(INFO) << "text " << value;      one record per statement
//   LOG_IF(WARNING, cond) << ...;      operands evaluated only when cond holds
//   VLOG(3) << ...;                     an INFO record when FLAGS_v >= 3
//   CHECK_EQ(a, b) << ...;              a FATAL record "a == b (1 vs. 2)" when a != b
//
// FATAL records are logged at critical level; the facade never ends the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace fLI {
// Verbosity flag; set by the process logger when it starts.
extern std::atomic<int32_t> FLAGS_v;
}  // namespace fLI
using fLI::FLAGS_v;

namespace google {
constexpr int32_t GLOG_INFO = 0;
constexpr int32_t GLOG_WARNING = 1;
constexpr int32_t GLOG_ERROR = 2;
constexpr int32_t GLOG_FATAL = 3;
constexpr int32_t GLOG_DEBUG = 4;
constexpr int32_t GLOG_TRACE = 5;
constexpr int NUM_SEVERITIES = 6;
}  // namespace google

class LogStream;

// One log record; lives as a temporary of the logging statement and is emitted by its destructor.
class Vev2GlogLogMessage {
 public:
  Vev2GlogLogMessage(const char* file, int32_t line, int32_t severity);
  ~Vev2GlogLogMessage();
  Vev2GlogLogMessage(const Vev2GlogLogMessage&) = delete;
  Vev2GlogLogMessage& operator=(const Vev2GlogLogMessage&) = delete;

  // The stream of this record, reset for a new record.
  std::ostream& stream();

  // The calling thread's stream, created on first use.
  static LogStream* logStream();

  // The logging back end's registry was shut down: records are dropped from now on.
  static void setRegistryShutdown(bool shutdown);
  static bool isRegistryShutdown();

  // True once the exit hook has run; records are dropped from then on.
  static bool isExiting();

 private:
  const char* file_;
  int32_t line_;
  int32_t severity_;
  std::unique_ptr<LogStream> stream_;  // only when the thread's stream is gone (thread teardown)
};

// printf-style logging; the formatted text becomes one record.
void Vev2GlogRawLogging(const char* file, int32_t line, int32_t severity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void registerLogMessageExitHook();
void logMessageExitHook();

// spdlog level for each severity (index = severity).
extern const int glog2spdLevel[google::NUM_SEVERITIES];

namespace google {

// Turns a stream expression into void so it can sit in the false branch of a conditional.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// Owns the message of a failed check; false when the check held.
struct CheckOpString {
  explicit CheckOpString(std::string* str) : str_(str) {}
  explicit operator bool() const { return str_ != nullptr; }
  std::unique_ptr<std::string> str_;
};

template <typename T>
inline void MakeCheckOpValueString(std::ostream* os, const T& v) {
  (*os) << v;
}
template <>
void MakeCheckOpValueString(std::ostream* os, const char& v);
template <>
void MakeCheckOpValueString(std::ostream* os, const signed char& v);
template <>
void MakeCheckOpValueString(std::ostream* os, const unsigned char& v);

namespace base {
// Builds "<expr> (<v1> vs. <v2>)".
class CheckOpMessageBuilder {
 public:
  explicit CheckOpMessageBuilder(const char* exprtext);
  ~CheckOpMessageBuilder();
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;
  std::ostream* ForVar1();
  std::ostream* ForVar2();
  // The whole message, owned by the caller.
  std::string* NewString();

 private:
  std::unique_ptr<std::ostream> stream_;
};
}  // namespace base

template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& v1, const T2& v2, const char* exprtext) {
  base::CheckOpMessageBuilder comb(exprtext);
  MakeCheckOpValueString(comb.ForVar1(), v1);
  MakeCheckOpValueString(comb.ForVar2(), v2);
  return comb.NewString();
}

#define VEV2_DEFINE_CHECK_OP_IMPL(name, op)                                                 \
  template <typename T1, typename T2>                                                      \
  inline std::string* name##Impl(const T1& v1, const T2& v2, const char* exprtext) {      \
    if (v1 op v2) return nullptr;                                                          \
    return MakeCheckOpString(v1, v2, exprtext);                                            \
  }
VEV2_DEFINE_CHECK_OP_IMPL(Check_EQ, ==)
VEV2_DEFINE_CHECK_OP_IMPL(Check_NE, !=)
VEV2_DEFINE_CHECK_OP_IMPL(Check_LE, <=)
VEV2_DEFINE_CHECK_OP_IMPL(Check_LT, <)
VEV2_DEFINE_CHECK_OP_IMPL(Check_GE, >=)
VEV2_DEFINE_CHECK_OP_IMPL(Check_GT, >)
#undef VEV2_DEFINE_CHECK_OP_IMPL

}  // namespace google

#define LOG(severity) Vev2GlogLogMessage(__FILE__, __LINE__, ::google::GLOG_##severity).stream()

#define LOG_IF(severity, condition) \
  static_cast<void>(0), !(condition) ? (void)0 : ::google::LogMessageVoidify() & LOG(severity)

#define VLOG_IS_ON(verboselevel) (::fLI::FLAGS_v.load(std::memory_order_relaxed) >= (verboselevel))
#define VLOG(verboselevel) LOG_IF(INFO, VLOG_IS_ON(verboselevel))

#define CHECK(condition) LOG_IF(FATAL, !(condition)) << "Check failed: " #condition " "

// The loop body runs at most once: FATAL does not end the process.
#define VEV2_CHECK_OP(name, op, val1, val2)                                                     \
  for (::google::CheckOpString _vev2_check_result(                                              \
           ::google::Check##name##Impl((val1), (val2), #val1 " " #op " " #val2));               \
       _vev2_check_result; _vev2_check_result.str_.reset())                                     \
  Vev2GlogLogMessage(__FILE__, __LINE__, ::google::GLOG_FATAL).stream() << *_vev2_check_result.str_

#define CHECK_EQ(val1, val2) VEV2_CHECK_OP(_EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) VEV2_CHECK_OP(_NE, !=, val1, val2)
#define CHECK_LE(val1, val2) VEV2_CHECK_OP(_LE, <=, val1, val2)
#define CHECK_LT(val1, val2) VEV2_CHECK_OP(_LT, <, val1, val2)
#define CHECK_GE(val1, val2) VEV2_CHECK_OP(_GE, >=, val1, val2)
#define CHECK_GT(val1, val2) VEV2_CHECK_OP(_GT, >, val1, val2)
